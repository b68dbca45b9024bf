// The song's patterns and order list. Tool.
#include "song.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "instruments.h"

namespace tools {

namespace song_detail {

// Sample numbers.
enum Instrument : uint8_t {
  kKick = 1,
  kSnare,
  kClosedHat,
  kOpenHat,
  kKickCrash,
  kBass,
  kPadMinor,
  kPadMajor,
  kPluck,
  kLead,
  kBell,
};

// Channels: the two left ones (1 and 4) carry bass and melody, the two right ones drums and
// chords.
constexpr int kBassChannel = 0;
constexpr int kDrumChannel = 1;
constexpr int kChordChannel = 2;
constexpr int kMelodyChannel = 3;

// A chord: its root as a note number in octave 1 (C-1 = 1) and its quality.
struct Chord {
  int root;
  bool major;
};
constexpr Chord kAm = {10, false}, kF = {6, true}, kC = {1, true}, kG = {8, true}, kEm = {5, false},
                kDm = {3, false}, kE = {5, true};

// Writes bars of one pattern in the song's shorthand.
class Writer {
 public:
  explicit Writer(mod::Pattern& pattern) : p_(pattern) {}

  // One bar of drums, a character per row: k kick, s snare, g soft snare, h closed hat, o open
  // hat, c kick with crash, . nothing.
  void Drums(int bar, std::string_view rows) {
    for (int r = 0; r < 16; ++r) {
      mod::Cell& cell = p_.At(bar * 16 + r, kDrumChannel);
      const char c = rows[static_cast<size_t>(r)];
      const uint8_t sample = c == 'k'               ? kKick
                             : c == 's' || c == 'g' ? kSnare
                             : c == 'h'             ? kClosedHat
                             : c == 'o'             ? kOpenHat
                             : c == 'c'             ? kKickCrash
                                                    : 0;
      if (sample == 0) continue;
      cell.note = mod::NoteNumber("C-2");
      cell.sample = sample;
      if (c == 'g') {
        cell.effect = mod::kSetVolume;
        cell.param = 0x16;
      }
    }
  }

  // One bar of bass over `chord`, a character per row: 1 the root, 5 the fifth, 8 the octave,
  // . nothing.
  void Bass(int bar, Chord chord, std::string_view rows) {
    for (int r = 0; r < 16; ++r) {
      const char c = rows[static_cast<size_t>(r)];
      if (c == '.') continue;
      const int offset = c == '5' ? 7 : c == '8' ? 12 : 0;
      Put(bar * 16 + r, kBassChannel, static_cast<uint8_t>(BassRoot(chord) + offset), kBass);
    }
  }

  // One bar of arpeggiated chord on the pluck: x strikes the chord, - keeps it turning, . lets
  // the last note ring plain.
  void Arpeggio(int bar, Chord chord, std::string_view rows) {
    const uint8_t param = chord.major ? 0x47 : 0x37;
    for (int r = 0; r < 16; ++r) {
      const char c = rows[static_cast<size_t>(r)];
      if (c == '.') continue;
      mod::Cell& cell = p_.At(bar * 16 + r, kChordChannel);
      if (c == 'x') {
        cell.note = static_cast<uint8_t>(ChordRoot(chord));
        cell.sample = kPluck;
      }
      cell.effect = mod::kArpeggio;
      cell.param = param;
    }
  }

  // A held chord on the pad for the whole bar, swelling in with a volume slide when `swell`.
  void Pad(int bar, Chord chord, bool swell) {
    Put(bar * 16, kChordChannel, static_cast<uint8_t>(ChordRoot(chord)),
        chord.major ? kPadMajor : kPadMinor);
    if (swell) {
      mod::Cell& first = p_.At(bar * 16, kChordChannel);
      first.effect = mod::kSetVolume;
      first.param = 0x0C;
      for (int r = 1; r < 6; ++r) Effect(bar * 16 + r, kChordChannel, mod::kVolumeSlide, 0x10);
    }
  }

  // A line of melody on `channel` from row `row` on, one word per row: a note ("E-3"), "." for
  // nothing, "~" to fade (a slow volume slide down); a note may carry "~" too ("E-3~").
  void Melody(int row, int channel, uint8_t sample, std::string_view words) {
    std::istringstream in{std::string(words)};
    std::string word;
    while (in >> word) {
      bool fade = false;
      if (!word.empty() && word.back() == '~') {
        fade = true;
        word.pop_back();
      }
      if (!word.empty() && word != ".") Put(row, channel, mod::NoteNumber(word), sample);
      if (fade) Effect(row, channel, mod::kVolumeSlide, 0x01);
      ++row;
    }
  }

  // An effect on a cell, leaving its note.
  void Effect(int row, int channel, uint8_t effect, uint8_t param) {
    mod::Cell& cell = p_.At(row, channel);
    cell.effect = effect;
    cell.param = param;
  }

 private:
  static int BassRoot(Chord chord) { return chord.root < 3 ? chord.root + 12 : chord.root; }
  static int ChordRoot(Chord chord) { return chord.root + 12; }
  void Put(int row, int channel, uint8_t note, uint8_t sample) {
    mod::Cell& cell = p_.At(row, channel);
    cell.note = note;
    cell.sample = sample;
  }
  mod::Pattern& p_;
};

// The grooves, one bar each.
constexpr std::string_view kGroove = "k.h.s.h.k.k.s.h.";
constexpr std::string_view kGrooveBusy = "k.h.s.hkk.h.s.ho";
constexpr std::string_view kFill = "k.h.s.h.k.gsgsss";
constexpr std::string_view kHalfTime = "k...h...s...h..h";
constexpr std::string_view kBassDrive = "1.1.8.1.1.1.8.1.";
constexpr std::string_view kBassChorus = "1.1.8.1.1.1.8.5.";
constexpr std::string_view kEighths = "x-x-x-x-x-x-x-x-";
constexpr std::string_view kSixteenths = "xxxxxxxxxxxxxxxx";

const Chord kVerse[4] = {kAm, kF, kC, kG};
const Chord kChorus[4] = {kF, kG, kEm, kAm};
const Chord kBridge[4] = {kDm, kAm, kDm, kE};

constexpr std::string_view kIntroBell[4] = {
    "A-2 . . C-3 . . E-3 . . . . . D-3 . C-3 .",
    "A-2 . . C-3 . . F-3 . . . . . E-3 . C-3 .",
    "G-2 . . C-3 . . E-3 . . . . . G-3 . E-3 .",
    "G-2 . . B-2 . . D-3 . . . . . B-2 . . .",
};
constexpr std::string_view kVerseLead[4] = {
    "E-3 . . . D-3 . C-3 . D-3 . . . E-3 . . .",
    "C-3 . . . . . A-2 . C-3 . . . D-3 . . .",
    "E-3 . . . G-3 . . . E-3 . D-3 . C-3 . . .",
    "D-3 . . . . . . . B-2 . . . G-2 . . .",
};
constexpr std::string_view kHook[4] = {
    "A-2 . C-3 . F-3 . . . E-3 . . . C-3 . . .",
    "B-2 . D-3 . G-3 . . . F-3 . . . D-3 . . .",
    "E-3 . . . D-3 . E-3 . G-3 . . . E-3 . . .",
    "A-3 . . . . . . . G-3 . E-3 . C-3 . B-2 .",
};
constexpr std::string_view kHookAnswer[2] = {
    "G-3 . . . A-3 . G-3 . E-3 . . . D-3 . . .",
    "C-3 . . . . . . . A-2 . . . ~ ~ ~ ~",
};
constexpr std::string_view kBridgeLead[4] = {
    "F-3 . . . . . . . . . . . ~ ~ ~ ~",
    "E-3 . . . . . . . C-3 . . . . . . .",
    "D-3 . . . . . . . F-3 . . . A-3 . . .",
    "G#3 . . . . . . . E-3 . . . B-2 . G#2 .",
};
constexpr std::string_view kBellAnswer = ". . . . . . . . E-3 . D-3 . C-3 . A-2 .";
constexpr std::string_view kLastBar = "A-3~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~";

std::vector<mod::Pattern> Patterns() {
  std::vector<mod::Pattern> patterns(8);
  {  // 0: intro, the pad and the bell alone, hats creeping in
    Writer w(patterns[0]);
    w.Effect(0, kBassChannel, mod::kSetSpeed, 6);
    for (int b = 0; b < 4; ++b) {
      w.Pad(b, kVerse[b], b == 0);
      w.Melody(b * 16, kMelodyChannel, kBell, kIntroBell[b]);
    }
    w.Drums(2, "h...h...h...h...");
    w.Drums(3, "h...h...h.h.h.hh");
  }
  {  // 1: intro, the bass and a four-to-the-floor kick join
    Writer w(patterns[1]);
    for (int b = 0; b < 4; ++b) {
      w.Pad(b, kVerse[b], false);
      w.Bass(b, kVerse[b], "1.......1...8...");
      w.Melody(b * 16, kMelodyChannel, kBell, kIntroBell[b]);
      w.Drums(b, b == 3 ? kFill : "k.h.k.h.k.h.k.hh");
    }
  }
  {  // 2: verse, drums, driving bass and the arpeggio; the bell answers
    Writer w(patterns[2]);
    for (int b = 0; b < 4; ++b) {
      w.Drums(b, b == 0 ? "c.h.s.h.k.k.s.h." : kGroove);
      w.Bass(b, kVerse[b], kBassDrive);
      w.Arpeggio(b, kVerse[b], kEighths);
      if (b % 2 == 1) w.Melody(b * 16, kMelodyChannel, kBell, kBellAnswer);
    }
  }
  {  // 3: verse with the lead's tune
    Writer w(patterns[3]);
    for (int b = 0; b < 4; ++b) {
      w.Drums(b, b == 3 ? kFill : kGroove);
      w.Bass(b, kVerse[b], kBassDrive);
      w.Arpeggio(b, kVerse[b], kEighths);
      w.Melody(b * 16, kMelodyChannel, kLead, kVerseLead[b]);
    }
  }
  {  // 4: chorus, the hook over a busier beat and a running arpeggio
    Writer w(patterns[4]);
    for (int b = 0; b < 4; ++b) {
      w.Drums(b, b == 0 ? "c.h.s.hkk.h.s.ho" : kGrooveBusy);
      w.Bass(b, kChorus[b], kBassChorus);
      w.Arpeggio(b, kChorus[b], kSixteenths);
      w.Melody(b * 16, kMelodyChannel, kLead, kHook[b]);
    }
  }
  {  // 5: chorus, the hook answered, into the fill
    Writer w(patterns[5]);
    for (int b = 0; b < 4; ++b) {
      w.Drums(b, b == 3 ? kFill : kGrooveBusy);
      w.Bass(b, kChorus[b], kBassChorus);
      w.Arpeggio(b, kChorus[b], kSixteenths);
      w.Melody(b * 16, kMelodyChannel, kLead, b < 2 ? kHook[b] : kHookAnswer[b - 2]);
    }
  }
  {  // 6: bridge, half time, pads and a slow tune
    Writer w(patterns[6]);
    for (int b = 0; b < 4; ++b) {
      w.Drums(b, b == 3 ? "k...h...s...s.ss" : kHalfTime);
      w.Bass(b, kBridge[b], "1.......5.......");
      w.Pad(b, kBridge[b], false);
      w.Melody(b * 16, kMelodyChannel, kLead, kBridgeLead[b]);
    }
  }
  {  // 7: outro, the hook once more, the last chord fading
    Writer w(patterns[7]);
    for (int b = 0; b < 4; ++b) {
      w.Drums(b, b == 0 ? "c.h.s.hkk.h.s.ho" : b == 3 ? "c..............." : kGrooveBusy);
      w.Bass(b, kChorus[b], b == 3 ? "1..............." : kBassChorus);
      if (b < 3) {
        w.Arpeggio(b, kChorus[b], kSixteenths);
        w.Melody(b * 16, kMelodyChannel, kLead, kHook[b]);
      } else {
        w.Pad(b, kAm, false);
        w.Melody(b * 16, kMelodyChannel, kLead, kLastBar);
        for (int r = 4; r < 16; ++r) w.Effect(48 + r, kChordChannel, mod::kVolumeSlide, 0x01);
        for (int r = 8; r < 16; ++r) w.Effect(48 + r, kBassChannel, mod::kVolumeSlide, 0x02);
      }
    }
  }
  return patterns;
}

}  // namespace song_detail

mod::Module BuildSong() {
  using namespace song_detail;
  namespace ins = instruments;
  mod::Module module;
  module.title = "velvet static";
  module.samples[kKick - 1] = ins::Kick();
  module.samples[kSnare - 1] = ins::Snare();
  module.samples[kClosedHat - 1] = ins::HiHat(false);
  module.samples[kOpenHat - 1] = ins::HiHat(true);
  module.samples[kKickCrash - 1] = ins::KickCrash();
  module.samples[kBass - 1] = ins::Bass();
  module.samples[kPadMinor - 1] = ins::Pad(false);
  module.samples[kPadMajor - 1] = ins::Pad(true);
  module.samples[kPluck - 1] = ins::Pluck();
  module.samples[kLead - 1] = ins::Lead();
  module.samples[kBell - 1] = ins::Bell();
  module.patterns = Patterns();
  module.orders = {0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 7};
  return module;
}

}  // namespace tools
