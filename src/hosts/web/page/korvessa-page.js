// The Korvessa page: starts the program (korvessa.js) with the page's options, shows its screen in
// the canvas, sends it keys and clicks, plays its sound in step with its clock, offers its own
// controls and lines under the picture, and window.korvessa to scripts and tests. Web host.
'use strict';
(() => {
  // Every error the page did not handle, as one line each, for window.korvessa.errors: tests read
  // it in every browser, including those whose driver cannot watch the page's console.
  const errors = [];
  window.addEventListener('error', (event) => {
    if (event.target !== window && event.target !== null) {
      // A script or other resource that failed to load (seen only while capturing).
      errors.push(`failed to load: ${event.target.src ?? event.target.href ?? event.target.tagName}`);
    } else {
      const where = event.filename ? ` (${event.filename}:${event.lineno}:${event.colno})` : '';
      errors.push(`error: ${event.message}${where}`);
    }
  }, true);
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason instanceof Error ? `${event.reason.name}: ${event.reason.message}` : String(event.reason);
    errors.push(`unhandled rejection: ${reason}`);
  });

  const params = new URLSearchParams(location.search);
  // keys=TEXT: typed before the start, as the runner's --keys; clock=virtual: as fast as it can.
  let typed = params.get('keys') ?? '';
  const virtualClock = params.get('clock') === 'virtual';
  // look=sharp|crt|auto: the monitor look (korvessa-look.js); auto by default. [look]
  const lookChoice = params.get('look') ?? 'auto';
  let look = null;  // [look] made once the program is ready
  const dataFiles = ['korvessa.001', 'korvessa.002', 'korvessa.003', 'korvessa.004',
                     'korvessa.005', 'korvessa.006'];
  // A data file that sends nothing for this long counts as missing.
  const fetchTimeoutMs = 10_000;
  // The sound is rendered this far past the present (beyond the output's own latency): enough for
  // a late animation frame or a busy moment, short enough that the sound follows the picture.
  const audioLeadSeconds = 0.12;
  // The sound is brought back to the emulated clock when it is this far behind.
  const resyncMs = 30;
  // A gesture that leaves the AudioContext not running for this long means no sound output.
  const audioStartMs = 1_000;
  // The canvas's backing store holds the picture at whole multiples (across and down) up to this
  // size in device pixels (a 4K screen at 4:3); the browser scales that to anything larger.
  const maxBacking = { width: 3840, height: 2880 };
  // The controls hide once the mouse has been still this long.
  const controlsIdleMs = 2_500;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const controls = document.getElementById('controls');
  const notices = document.getElementById('notices');
  const overlay = document.getElementById('overlay');
  const buttons = {
    mute: document.getElementById('mute'),
    volume: document.getElementById('volume'),
    pause: document.getElementById('pause'),
    escape: document.getElementById('escape'),
    fullscreen: document.getElementById('fullscreen'),
    replay: document.getElementById('replay'),
  };
  // The emulated picture at its own size. The canvas holds it at an integer multiple (nearest
  // neighbour) at least as large as the 4:3 rectangle it is shown in, up to maxBacking, and the
  // browser scales that linearly into the rectangle: sharp at any window size, one copy a picture.
  const picture = document.createElement('canvas');
  const pictureContext = picture.getContext('2d');
  let rectangle = { width: 0, height: 0 };  // in device pixels

  const status = {
    state: 'loading',     // "loading", "menu", "running", "ended", "failed"
    exitCode: null,
    menuAtMs: null,       // performance.now() when the first menu was ready
    endedAtMs: null,
    runStartedAtMs: null,
    runs: 0,
    paused: false,
    prompt: false,        // the start prompt is shown: the run waits for a gesture
    failure: null,        // why the page's own code did not load
    gestured: false,      // a key, click or tap has reached the page
  };
  const lines = [];       // the page's lines under the picture, as shown
  const audio = {
    context: null,
    kind: 'none',          // "worklet", "script-processor" or "none"
    node: null,
    gain: null,
    played: 0,
    underruns: 0,
    peak: 0,               // the loudest recent sample (0..1)
    loudest: 0,            // the loudest since the page loaded
    report: null,          // the worklet's last report: { position, time }
    stale: false,          // the worklet's queue holds sound that fell due unplayed
    newRun: false,         // the worklet's queue holds the last run's sound
    latency: 0,            // the output's latency in frames
    latencyReadAt: -Infinity,  // performance.now() of the last read of the context's latency
    stoppedAt: null,       // while the output does not play: the frame it stopped at
    behindMs: 0,           // how far the sound heard is behind the emulated clock, now
    worstBehindMs: 0,      // and at worst in this run, while the music played
    resyncs: 0,            // times the sound was brought back to the emulated clock (flushes)
    noOutput: false,       // a gesture did not get the AudioContext to run
  };
  let programReady = false;
  const ready = () => programReady && status.state !== 'failed';

  // Lines under the picture, one a fact; the function returned takes the line back.
  const say = (line) => {
    lines.push(line);
    const paragraph = document.createElement('p');
    paragraph.textContent = line;
    notices.appendChild(paragraph);
    requestAnimationFrame(() => layout());
    return () => {
      if (!paragraph.isConnected) return;
      paragraph.remove();
      lines.splice(lines.indexOf(line), 1);
      layout();
    };
  };
  let unsayUntilGesture = null;  // the line that holds only until the first gesture
  const showOverlay = (main, small, prompt) => {
    overlay.querySelector('.main').textContent = main;
    overlay.querySelector('.small').textContent = small;
    overlay.classList.toggle('prompt', prompt);
    overlay.hidden = false;
    layout();
  };
  // The page's own code did not load: nothing runs, and the page says why.
  const fail = (why) => {
    if (status.state === 'failed') return;
    status.state = 'failed';
    status.failure = why;
    status.prompt = false;
    showOverlay('The intro could not start', why, false);
  };

  // keys=: the runner's keys are bytes, and a NUL ends a command line's argument; the page says
  // so rather than cutting the keys without a word.
  const nul = typed.indexOf('\0');
  if (nul >= 0) {
    typed = typed.slice(0, nul);
    say(`keys= holds a NUL (%00), which no key types: only the ${nul} key${nul === 1 ? '' : 's'} ` +
        'before it are typed.');
  }
  const typedBytes = new TextEncoder().encode(typed);
  // The row the typed keys pick at the menu: its first letter a to p (p is "No sound").
  const pickedRow = [...typed].find((c) => c >= 'a' && c <= 'p');

  // Web Audio, not on the virtual clock (whose sound nobody hears). The context exists from the
  // start so that its rate is known to the program's menu; browsers may let it run only after a
  // gesture (a key, a click), so every gesture resumes it.
  if (!virtualClock) {
    try {
      audio.context = new AudioContext({ latencyHint: 'interactive' });
    } catch {
      audio.context = null;
    }
  }
  const audioRate = audio.context ? audio.context.sampleRate : 0;
  const audioRuns = () => audio.context !== null && audio.context.state === 'running';
  // Whether the browser lets sound start before a gesture: blocked where its policy says so, or
  // where the context stays suspended all the same (Firefox's policy says "allowed" for a context
  // that media.autoplay.block-webaudio keeps suspended).
  const soundBlocked = () => {
    if (!audio.context) return false;
    if (navigator.getAutoplayPolicy && navigator.getAutoplayPolicy(audio.context) !== 'allowed') return true;
    return !audioRuns();
  };
  // Resolves once the context runs, or after `ms` if it does not: a context the browser allows
  // may take a moment to start.
  const audioStarts = (ms) => new Promise((resolve) => {
    if (!audio.context || audioRuns()) {
      resolve();
      return;
    }
    const done = () => {
      audio.context.removeEventListener('statechange', ran);
      clearTimeout(timer);
      resolve();
    };
    const ran = () => {
      if (audioRuns()) done();
    };
    const timer = setTimeout(done, ms);
    audio.context.addEventListener('statechange', ran);
  });

  // The settings kept between visits: volume 0..1 and mute.
  const settings = (() => {
    const read = (key, fallback) => {
      try {
        const value = localStorage.getItem(key);
        return value === null ? fallback : JSON.parse(value);
      } catch {
        return fallback;
      }
    };
    return {
      volume: Math.min(Math.max(Number(read('korvessa.volume', 0.8)) || 0, 0), 1),
      muted: read('korvessa.muted', false) === true,
      save() {
        try {
          localStorage.setItem('korvessa.volume', JSON.stringify(this.volume));
          localStorage.setItem('korvessa.muted', JSON.stringify(this.muted));
        } catch {
          // storage refused (private mode): the setting holds for this visit
        }
      },
    };
  })();
  const applyVolume = () => {
    if (audio.gain) audio.gain.gain.value = settings.muted ? 0 : settings.volume;
    buttons.mute.setAttribute('aria-pressed', String(settings.muted));
    buttons.volume.value = String(Math.round(settings.volume * 100));
  };

  // The sound's timeline: frame n is the sound of the run's emulated time n / rate. The output
  // plays the frames a little ahead of the present; the output's own latency is rendered ahead too,
  // so that what leaves the speaker is the sound of the picture's emulated time.
  // The latency as the most the context has said: it says less just after it starts or
  // resumes, and a latency that moves back and forth would move the sound with it. Read only
  // while the context runs and at most every 250 ms: Firefox answers outputLatency from its audio
  // thread, and asked ten times a second while the stream was being suspended or resumed, its
  // page's thread hung for good.
  const latencyFrames = () => {
    const now = performance.now();
    if (audioRuns() && now - audio.latencyReadAt >= 250) {
      audio.latencyReadAt = now;
      const seconds = (audio.context.outputLatency || 0) + (audio.context.baseLatency || 0);
      audio.latency = Math.max(audio.latency, Math.round(seconds * audioRate));
    }
    return audio.latency;
  };
  const emulatedFrame = () => Math.floor(Module._korvessa_emulated_ms() * audioRate / 1000);
  const renderAudio = (frames) => {
    const pointer = Module._korvessa_render_audio(frames);
    const samples = new Int16Array(Module.HEAPU8.buffer, pointer, frames * 2);
    const out = new Float32Array(frames * 2);
    for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
    return out;
  };
  const musicPlaying = () => ready() && Module._korvessa_audio_playing() === 1;
  const noteBehind = (frames) => {
    audio.behindMs = frames / audioRate * 1000;
    if (musicPlaying() && !status.paused) {
      audio.worstBehindMs = Math.max(audio.worstBehindMs, audio.behindMs);
    }
  };

  // The worklet's part: keeps its queue from the present to a little ahead. While the output does
  // not play (suspended, or its thread starved), what falls due is dropped; when the output is
  // found behind, it drops what is late from its queue and the present is sent; found ahead (the
  // clock stood, or the latency grew), it waits in silence for the clock.
  const keepInStep = () => {
    if (!ready() || !audio.node) return;
    const node = audio.node;
    const now = emulatedFrame();
    const latency = latencyFrames();
    let rendered = Module._korvessa_audio_frames();
    // The frame heard now: the worklet's next at its last report, moved on by the time since;
    // with nothing queued, the next one rendered.
    let heard = rendered - latency;
    const report = audio.report;
    const known = report !== null && report.position !== null && !audio.stale && !audio.newRun;
    if (known) {
      const since = audioRuns() ? Math.max(audio.context.currentTime - report.time, 0) : 0;
      heard = Math.min(report.position + Math.round(since * audioRate), rendered) - latency;
    }
    if (!audioRuns() || status.paused) {
      // Nobody hears the sound: it stands where it stopped while the clock goes on; what falls
      // due is dropped, and the queue has gone stale.
      audio.stoppedAt ??= heard;
      noteBehind(now - audio.stoppedAt);
      if (rendered < now + latency) {
        Module._korvessa_skip_audio(now + latency - rendered);
        audio.stale = true;
      }
      return;
    }
    audio.stoppedAt = null;
    noteBehind(now - heard);
    const tolerance = resyncMs * audioRate / 1000;
    if (audio.newRun) {
      node.port.postMessage({ flush: true });
    } else if (audio.stale || now - heard > tolerance) {
      node.port.postMessage({ dropUntil: now + latency });
    } else if (known && heard - now > tolerance) {
      node.port.postMessage({ silence: heard - now });
    }
    if (audio.newRun || audio.stale || Math.abs(now - heard) > tolerance && (known || now > heard)) {
      audio.report = null;
      audio.stale = false;
      audio.newRun = false;
      ++audio.resyncs;
      if (rendered < now + latency) {
        Module._korvessa_skip_audio(now + latency - rendered);
        rendered = now + latency;
      }
    }
    const wanted = now + latency + Math.round(audioLeadSeconds * audioRate) - rendered;
    if (wanted <= 0) return;
    const samples = renderAudio(wanted);
    node.port.postMessage({ samples, start: rendered, playing: musicPlaying() }, [samples.buffer]);
  };

  const connectOutput = (node) => {
    audio.gain = audio.context.createGain();
    node.connect(audio.gain);
    audio.gain.connect(audio.context.destination);
    audio.node = node;
    applyVolume();
  };
  const startWorklet = async () => {
    await audio.context.audioWorklet.addModule('korvessa-audio.js');
    const node = new AudioWorkletNode(audio.context, 'korvessa-output',
                                      { numberOfInputs: 0, outputChannelCount: [2] });
    node.port.onmessage = (event) => {
      audio.played = event.data.played;
      audio.underruns = event.data.underruns;
      audio.peak = event.data.peak;
      audio.loudest = Math.max(audio.loudest, audio.peak);
      // A report from before the last flush tells of a queue that is gone.
      if (event.data.flushes === audio.resyncs) {
        audio.report = { position: event.data.position, time: event.data.time };
      }
      keepInStep();
    };
    connectOutput(node);
    audio.kind = 'worklet';
  };

  // Where there is no AudioWorklet: the deprecated ScriptProcessorNode, which asks on this thread
  // for the buffer that plays at event.playbackTime; a buffer found behind the clock skips ahead.
  const startScriptProcessor = () => {
    const node = audio.context.createScriptProcessor(2048, 0, 2);
    let lastEnd = null;
    node.onaudioprocess = (event) => {
      const left = event.outputBuffer.getChannelData(0);
      const right = event.outputBuffer.getChannelData(1);
      if (!ready() || status.paused) {
        left.fill(0);
        right.fill(0);
        return;
      }
      const ahead = Math.max(event.playbackTime - audio.context.currentTime, 0);
      const due = emulatedFrame() + latencyFrames() + Math.round(ahead * audioRate);
      const rendered = Module._korvessa_audio_frames();
      noteBehind(due - rendered);
      if (due - rendered > resyncMs * audioRate / 1000) {
        Module._korvessa_skip_audio(due - rendered);
        ++audio.resyncs;
      }
      const chunk = renderAudio(left.length);
      let peak = 0;
      for (let i = 0; i < left.length; ++i) {
        left[i] = chunk[i * 2];
        right[i] = chunk[i * 2 + 1];
        peak = Math.max(peak, Math.abs(left[i]), Math.abs(right[i]));
      }
      // A buffer asked for after the previous one should have ended is an underrun.
      if (musicPlaying() && lastEnd !== null && event.playbackTime > lastEnd + 1e-3) ++audio.underruns;
      lastEnd = event.playbackTime + left.length / audioRate;
      audio.played += left.length;
      audio.peak = peak;
      audio.loudest = Math.max(audio.loudest, peak);
    };
    connectOutput(node);
    audio.kind = 'script-processor';
  };
  if (audio.context) {
    audio.context.addEventListener('statechange', keepInStep);
    // While the context is suspended no report comes: the clock still moves on, and the sound
    // with it.
    setInterval(keepInStep, 100);
  }

  // A key, click or tap: the browser may now let the sound start. If it still does not within a
  // second, there is no sound output, and the page says so once.
  const gesture = () => {
    if (!audio.context) return;
    if (!status.paused && audio.context.state === 'suspended') audio.context.resume().catch(() => {});
    if (status.gestured) return;
    status.gestured = true;
    unsayUntilGesture?.();
    setTimeout(() => {
      if (audioRuns() || status.paused || audio.noOutput) return;
      audio.noOutput = true;
      say('No sound output: this browser\'s audio did not start, so the intro goes on silently.');
    }, audioStartMs);
  };

  // Finds the 4:3 rectangle in the window and places the canvas, the controls and the lines: in
  // landscape the picture fills the height (letterboxed in black), the controls over the middle of
  // its foot and the lines above them; in portrait it takes the full width, the controls and the
  // lines under it.
  const layout = () => {
    const ratio = window.devicePixelRatio || 1;
    const portrait = window.innerHeight > window.innerWidth;
    controls.classList.toggle('portrait', portrait);
    const px = (value) => `${value}px`;
    let width;
    let top;
    if (portrait) {
      width = window.innerWidth;
      Object.assign(controls.style, { width: px(width), maxWidth: '' });
      Object.assign(notices.style, { width: px(width) });
      const height = width * 3 / 4;
      top = Math.max((window.innerHeight - height - controls.offsetHeight - notices.offsetHeight) / 2, 0);
      Object.assign(controls.style, { left: '0px', top: px(top + height) });
      Object.assign(notices.style, { left: '0px', top: px(top + height + controls.offsetHeight) });
    } else {
      width = Math.min(window.innerWidth, window.innerHeight * 4 / 3);
      const height = width * 3 / 4;
      const left = (window.innerWidth - width) / 2;
      top = (window.innerHeight - height) / 2;
      Object.assign(controls.style, { width: '', maxWidth: px(width), left: '0px' });
      const foot = top + height - controls.offsetHeight - 8;
      Object.assign(controls.style, { left: px(left + (width - controls.offsetWidth) / 2), top: px(foot) });
      Object.assign(notices.style, { left: px(left), width: px(width) });
      Object.assign(notices.style, { top: px(Math.max(foot - notices.offsetHeight, top)) });
    }
    const height = width * 3 / 4;
    const left = (window.innerWidth - width) / 2;
    for (const element of [canvas, overlay]) {
      Object.assign(element.style, { left: px(left), top: px(top), width: px(width), height: px(height) });
    }
    rectangle = { width: Math.round(width * ratio), height: Math.round(height * ratio) };
    draw();
  };

  const draw = () => {
    if (picture.width === 0 || rectangle.width === 0) return;
    const multiple = (shown, size, most) =>
      Math.max(1, Math.min(Math.ceil(shown / size), Math.floor(most / size)));
    const kx = multiple(rectangle.width, picture.width, maxBacking.width);
    const ky = multiple(rectangle.height, picture.height, maxBacking.height);
    if (canvas.width !== picture.width * kx || canvas.height !== picture.height * ky) {
      canvas.width = picture.width * kx;
      canvas.height = picture.height * ky;
    }
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    if (look) look.draw(rectangle);  // [look] crt over the sharp copy, when shown
  };

  // Takes the program's picture when it changed and draws it.
  const present = () => {
    if (!ready() || status.state === 'loading') return;
    if (!Module._korvessa_update_picture()) return;
    const width = Module._korvessa_width();
    const height = Module._korvessa_height();
    if (picture.width !== width || picture.height !== height) {
      picture.width = width;
      picture.height = height;
    }
    const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, Module._korvessa_pixels(),
                                         width * height * 4);
    pictureContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    draw();
  };
  // The page draws only when there is something new: at the animation frame after the program
  // changed its picture, and at each step of the text's blink and cursor.
  let drawPending = false;
  let blinkTimer = null;
  const drawSoon = () => {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => {
      drawPending = false;
      present();
      clearTimeout(blinkTimer);
      if (!ready()) return;
      const wait = Module._korvessa_next_text_change_ms();
      if (wait >= 0) blinkTimer = setTimeout(drawSoon, wait);
    });
  };

  // The start prompt: the run waits at its menu with the typed keys held back, and the first
  // gesture types them, so that picture and sound start together.
  const startFromPrompt = () => {
    status.prompt = false;
    overlay.hidden = true;
    for (const byte of typedBytes) Module._korvessa_key(byte);
  };

  const setPaused = (paused) => {
    if (!ready() || status.paused === paused || status.state === 'ended') return;
    status.paused = paused;
    buttons.pause.setAttribute('aria-pressed', String(paused));
    if (paused) {
      Module._korvessa_pause(1);
      audio.context?.suspend().catch(() => {});
      return;
    }
    // The clock goes on once the sound plays again, so that picture and sound go on together:
    // Firefox takes a second or two to resume its output. With no sound output, at once.
    const go = () => {
      if (status.paused) return;
      Module._korvessa_pause(0);
      drawSoon();
    };
    if (!audio.context || audioRuns() || audio.noOutput) {
      audio.context?.resume().catch(() => {});
      go();
      return;
    }
    audio.context.resume().catch(() => {});
    audioStarts(3 * audioStartMs).then(go);
  };
  const toggleFullscreen = () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen()
        .then(() => screen.orientation?.lock?.('landscape'))
        .catch(() => {});
    }
  };
  const sendKey = (code) => {
    if (ready() && status.state !== 'loading') Module._korvessa_key(code);
  };

  // The controls: the page's, never the program's keys.
  buttons.mute.addEventListener('click', () => {
    settings.muted = !settings.muted;
    settings.save();
    applyVolume();
  });
  buttons.volume.addEventListener('input', () => {
    settings.volume = Number(buttons.volume.value) / 100;
    if (settings.volume > 0) settings.muted = false;
    settings.save();
    applyVolume();
  });
  buttons.pause.addEventListener('click', () => setPaused(!status.paused));
  buttons.escape.addEventListener('click', () => sendKey(27));
  buttons.fullscreen.addEventListener('click', toggleFullscreen);
  buttons.replay.addEventListener('click', () => {
    if (ready() && status.state === 'ended') Module._korvessa_click_row(0);
  });
  applyVolume();
  // Shown while the mouse moves, on a tap, and while a control has the focus.
  let idleTimer = null;
  const wakeControls = () => {
    controls.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => controls.classList.add('idle'), controlsIdleMs);
  };
  window.addEventListener('pointermove', wakeControls);
  window.addEventListener('pointerdown', wakeControls);
  wakeControls();

  // Keys: letters and the other printable characters as they are, Escape, Enter, Backspace. Tab
  // moves the focus (the program never reads it), and the keys a focused control acts on are the
  // control's.
  const keyCodes = { Escape: 27, Enter: 13, Backspace: 8 };
  const controlKeys = new Set(['Enter', ' ', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
                               'Home', 'End', 'PageUp', 'PageDown']);
  window.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === 'Tab') {
      wakeControls();
      return;
    }
    const onControl = event.target instanceof Element && controls.contains(event.target);
    if (onControl && controlKeys.has(event.key)) {
      gesture();
      return;
    }
    if (status.prompt && ready()) {
      event.preventDefault();
      gesture();
      startFromPrompt();
      return;
    }
    let code = keyCodes[event.key];
    if (code === undefined && event.key.length === 1 && event.key.charCodeAt(0) < 128) {
      code = event.key.charCodeAt(0);
    }
    if (code === undefined) return;
    event.preventDefault();
    gesture();
    sendKey(code);
  });
  // A click anywhere is a gesture; on the prompt it starts the run.
  window.addEventListener('click', () => gesture(), true);
  overlay.addEventListener('click', () => {
    if (status.prompt && ready()) startFromPrompt();
  });
  // A click or tap on a menu row picks that row; once the run has ended it plays again.
  canvas.addEventListener('click', (event) => {
    if (!ready() || status.state === 'loading') return;
    if (status.prompt) {
      startFromPrompt();
      return;
    }
    const y = event.offsetY / canvas.clientHeight;
    if (status.state === 'ended') {
      Module._korvessa_click_row(0);
    } else if (y >= 0 && y < 1) {
      Module._korvessa_click_row(Math.floor(y * 25));
    }
  });
  canvas.addEventListener('dblclick', toggleFullscreen);
  window.addEventListener('resize', layout);

  // Sleeps of the program (see WebSleep): a timer, or for 0 a message, which has no timer's delay;
  // a wakeable one ends early on a key or a click.
  let waker = null;
  const sleep = (ms, wakeable, resolve) => {
    if (ms <= 0) {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(0);
      return;
    }
    const timer = setTimeout(() => {
      waker = null;
      resolve();
    }, ms);
    if (wakeable) {
      waker = () => {
        clearTimeout(timer);
        resolve();
      };
    }
  };
  const wake = () => {
    const w = waker;
    waker = null;
    if (w) w();
  };

  // A data file into the program's /data, or why not: an HTTP error, a download that fails (a
  // dropped connection, a body that does not decode) or sends nothing for fetchTimeoutMs.
  const fetchData = async (name) => {
    const controller = new AbortController();
    let timer = null;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => controller.abort(), fetchTimeoutMs);
    };
    arm();
    try {
      const response = await fetch(name, { signal: controller.signal });
      if (!response.ok) return { name, why: `HTTP ${response.status}` };
      if (!response.body) {
        const bytes = new Uint8Array(await response.arrayBuffer());
        return bytes.length > 0 ? { name, bytes } : { name, why: 'an empty answer' };
      }
      const reader = response.body.getReader();
      const chunks = [];
      let length = 0;
      for (;;) {
        arm();
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        length += value.length;
      }
      const bytes = new Uint8Array(length);
      let offset = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, offset);
        offset += chunk.length;
      }
      // No data file is empty: an empty answer is a failed one, and the file counts as missing.
      if (length === 0) return { name, why: 'an empty answer' };
      return { name, bytes };
    } catch {
      return { name, why: controller.signal.aborted ? `no answer within ${fetchTimeoutMs / 1000} s`
                                                    : 'the download failed' };
    } finally {
      clearTimeout(timer);
    }
  };

  // The start prompt is needed when the keys pick a sound device and the browser blocks sound
  // until a gesture; then the keys wait for it.
  const promptWanted = !virtualClock && pickedRow !== undefined && pickedRow !== 'p';
  const args = ['--audio-rate', String(audioRate)];
  if (virtualClock) args.push('--virtual');
  let keysHeld = false;

  window.Module = {
    arguments: args,
    canvas,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    korvessaSleep: sleep,
    korvessaPictureChanged: () => drawSoon(),
    korvessaWake: wake,
    korvessaRunStarted: () => {
      status.state = 'menu';
      status.exitCode = null;
      status.runStartedAtMs = performance.now();
      audio.newRun = true;  // the run's sound starts again at frame 0
      audio.worstBehindMs = 0;
      ++status.runs;
      buttons.replay.hidden = true;
      if (status.menuAtMs === null) {
        status.menuAtMs = performance.now();
        if (keysHeld) {
          status.prompt = true;
          showOverlay('Click or press a key to start',
                      'Whether this browser can play the sound shows once it starts.', true);
        } else if (audio.context && !virtualClock && soundBlocked()) {
          unsayUntilGesture = say('The sound starts with the first key or tap; whether this ' +
                                  'browser can play it shows then.');
        }
      }
    },
    korvessaMenuLeft: () => { status.state = 'running'; },
    korvessaRunEnded: (code) => {
      setPaused(false);  // a pause that came as the run ended: the replay starts unpaused
      status.exitCode = code;
      status.endedAtMs = performance.now();
      status.state = 'ended';
      buttons.replay.hidden = false;
      layout();
      present();
    },
    onAbort: (what) => fail(`The program (korvessa.wasm) did not load: ${what}`),
    preRun: [() => {
      // The data files into the program's /data before it starts; a missing one stays missing,
      // as the intro meets it on the original machine, and the page says which.
      Module.FS.mkdir('/data');
      Module.addRunDependency('korvessa-data');
      Promise.all(dataFiles.map(fetchData)).then((results) => {
        const missing = [];
        for (const result of results) {
          if (result.bytes) {
            Module.FS.writeFile('/data/' + result.name, result.bytes);
          } else {
            missing.push(`${result.name} (${result.why})`);
          }
        }
        if (missing.length > 0) {
          say(`Not loaded, so the intro runs without ${missing.length === 1 ? 'it' : 'them'}: ` +
              `${missing.join(', ')}.`);
        }
      }).finally(() => Module.removeRunDependency('korvessa-data'));
      if (audio.context) {
        Module.addRunDependency('korvessa-audio');
        const started = audio.context.audioWorklet
          ? startWorklet().catch(() => startScriptProcessor())
          : Promise.resolve(startScriptProcessor());
        started.catch(() => {}).then(() => (promptWanted ? audioStarts(300) : undefined)).then(() => {
          // By now the browser has said whether sound may start before a gesture.
          if (promptWanted && soundBlocked()) {
            keysHeld = true;
          } else if (typedBytes.length > 0) {
            args.push('--keys', typed);
          }
          Module.removeRunDependency('korvessa-audio');
        });
      } else if (typedBytes.length > 0) {
        args.push('--keys', typed);
      }
    }],
    onRuntimeInitialized: () => {
      programReady = true;
      // [look]
      look = window.KorvessaLook.forPage({ screen: canvas, module: Module, choice: lookChoice, redraw: () => draw() });
      layout();
      drawSoon();
    },
  };
  if (!audio.context && !virtualClock) {
    say('No sound output: this browser offers no Web Audio, so the menu can offer only ' +
        '"PC Speaker" and "No sound".');
  }

  window.korvessa = {
    get state() { return status.state; },
    get exitCode() { return status.exitCode; },
    get errors() { return errors.slice(); },  // the uncaught errors and rejections, oldest first
    // The page's AudioContext (null without Web Audio): a script can suspend it as a background
    // tab's would be, or see its state.
    get audioContext() { return audio.context; },
    get paused() { return status.paused; },
    get prompt() { return status.prompt; },
    get failure() { return status.failure; },
    // The page's lines under the picture, in the order said.
    get notices() { return [...lines]; },
    // [look] { choice, shown, reason, renderer }: reason says why crt is shown sharp
    get look() { return look ? look.status() : null; },
    // The same lines as the runner's --frame-log: one per retrace in mode 13h.
    frameLog: () => (status.state === 'loading' || !ready() ? '' : Module.UTF8ToString(Module._korvessa_frame_log())),
    consoleText: () => (status.state === 'loading' || !ready() ? '' : Module.UTF8ToString(Module._korvessa_console_text())),
    // The figures of the run, as the window host's KORVESSA_STATS: frames, late frames, the
    // sound's underruns, the AudioContext's state and output level, how far the sound heard is
    // behind the emulated clock (now and at worst in this run), and the page's own times.
    stats: () => {
      const live = ready() && status.state !== 'loading';
      const run = live ? JSON.parse(Module.UTF8ToString(Module._korvessa_stats())) : {};
      return {
        ...run,
        emulatedMs: live ? Module._korvessa_emulated_ms() : 0,
        audioOutput: audio.kind,
        audioState: audio.context ? audio.context.state : 'none',
        audioRate,
        audioPlaying: live && Module._korvessa_audio_playing() === 1,
        audioFramesPlayed: audio.played,
        audioBehindMs: audio.behindMs,
        audioWorstBehindMs: audio.worstBehindMs,
        audioResyncs: audio.resyncs,
        noSoundOutput: audio.noOutput || (!audio.context && !virtualClock),
        underruns: audio.underruns,
        audioLevel: audio.peak,
        audioLoudest: audio.loudest,
        volume: settings.volume,
        muted: settings.muted,
        paused: status.paused,
        menuAtMs: status.menuAtMs,
        runStartedAtMs: status.runStartedAtMs,
        endedAtMs: status.endedAtMs,
        runs: status.runs,
        virtualClock,
        atMs: performance.now(),  // when these figures were taken
      };
    },
    // The emulated picture as the page shows it before scaling: width, height and its RGBA
    // bytes in base64.
    picture: () => {
      present();
      const data = pictureContext.getImageData(0, 0, picture.width, picture.height).data;
      let binary = '';
      for (let i = 0; i < data.length; i += 0x8000) {
        binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      }
      return { width: picture.width, height: picture.height, rgba: btoa(binary) };
    },
  };

  layout();
  const script = document.createElement('script');
  script.src = 'korvessa.js';
  script.onerror = () => fail('The program (korvessa.js) did not load.');
  document.body.appendChild(script);

  // Once visited, the site plays offline: the service worker keeps its files.
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    window.addEventListener('load', () => {
      navigator.serviceWorker.register('service-worker.js').catch(() => {});
    });
  }
})();
