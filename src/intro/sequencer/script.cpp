// The scene script: the torus preparation, the mode switch and the 45 steps of the intro.
// Intro layer.
#include "intro/display/display.h"
#include "intro/display/primitives.h"
#include "intro/effects/blobs.h"
#include "intro/effects/noise.h"
#include "intro/pictures/gif.h"
#include "intro/pictures/transitions.h"
#include "intro/sequencer/program.h"
#include "intro/torus/torus.h"

void SceneScript() {
  InitTorus();
  SetMode13h();

  // The step numbers stand in one column, as the script's table has them.
  // clang-format off

  // Opening: noise, the music, a fade toward white from colour 1, the curtain.
  NoiseOpener(85);             // 1
  StartMusic();                // 2
  FadeToWhite(2, 1);           // 3
  CurtainWipe();               // 4
  Hold(1000);                  // 5
  ExamineStatus();             // 6

  // First picture.
  LoadGif("korvessa.002");     // 7
  ShowPictureBuffer();         // 8
  CheckEscape();               // 9
  Hold(5000);                  // 10
  Dissolve(60);                // 11

  // Second picture: the only one checked between loading and showing.
  LoadGif("korvessa.003");     // 12
  CheckEscape();               // 13
  ShowPictureBuffer();         // 14
  Hold(5000);                  // 15
  Dissolve(60);                // 16

  // Third picture, whose remains carry the light blobs.
  LoadGif("korvessa.004");     // 17
  ShowPictureBuffer();         // 18
  CheckEscape();               // 19
  Hold(5500);                  // 20
  Dissolve(70);                // 21
  Hold(500);                   // 22

  // Light blobs, then the closing: toward white, to black, an empty picture.
  SetBlobPalette();            // 23
  BlobPath();                  // 24
  CheckEscape();               // 25
  Hold(3500);                  // 26
  FadeToWhite(5, 0);           // 27
  FadeToBlack();               // 28
  ClearBuffer(PictureBuffer);  // 29
  ShowPictureBuffer();         // 30

  // Torus, and the same closing.
  TorusScene();                // 31
  FadeToWhite(5, 0);           // 32
  FadeToBlack();               // 33
  ClearBuffer(PictureBuffer);  // 34
  ShowPictureBuffer();         // 35

  // Fourth picture.
  LoadGif("korvessa.005");     // 36
  ShowPictureBuffer();         // 37
  CheckEscape();               // 38
  Hold(5000);                  // 39
  Dissolve(60);                // 40

  // Last picture: held and faded, not dissolved.
  LoadGif("korvessa.006");     // 41
  ShowPictureBuffer();         // 42
  CheckEscape();               // 43
  Hold(6000);                  // 44
  FadeToBlack();               // 45
  // clang-format on
}
