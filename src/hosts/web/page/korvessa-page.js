// The Korvessa page: starts the program (korvessa.js) with the page's options, shows its screen in
// the canvas, sends it keys and clicks, plays its sound, and offers window.korvessa to scripts and
// tests. Web host.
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
  const typed = params.get('keys') ?? '';
  const virtualClock = params.get('clock') === 'virtual';
  // look=sharp|crt|auto: the monitor look (korvessa-look.js); auto by default. [look]
  const lookChoice = params.get('look') ?? 'auto';
  let look = null;  // [look] made once the program is ready
  const dataFiles = ['korvessa.001', 'korvessa.002', 'korvessa.003', 'korvessa.004',
                     'korvessa.005', 'korvessa.006'];
  // The music is rendered this far ahead of what the output has played: enough for a late
  // animation frame or a busy moment, short enough that the sound follows the picture.
  const audioLeadSeconds = 0.12;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  // The emulated picture at its own size. The canvas holds it at an integer multiple (nearest
  // neighbour) at least as large as the 4:3 rectangle it is shown in, and the browser scales that
  // down linearly into the rectangle: sharp at any window size, and only one copy a picture.
  const picture = document.createElement('canvas');
  const pictureContext = picture.getContext('2d');
  let rectangle = { width: 0, height: 0 };  // in device pixels

  const status = {
    state: 'loading',     // "loading", "menu", "running", "ended"
    exitCode: null,
    menuAtMs: null,       // performance.now() when the first menu was ready
    endedAtMs: null,
    runStartedAtMs: null,
    runs: 0,
  };
  const audio = {
    context: null,
    kind: 'none',          // "worklet", "script-processor" or "none"
    node: null,
    produced: 0,           // frames sent to the output
    played: 0,
    underruns: 0,
    peak: 0,               // the loudest recent sample (0..1)
    loudest: 0,            // the loudest since the page loaded
  };

  // Web Audio. The context exists from the start so that its rate is known to the program's menu;
  // browsers let it run only after a gesture (a key, a click), so every gesture resumes it.
  try {
    audio.context = new AudioContext({ latencyHint: 'interactive' });
  } catch {
    audio.context = null;
  }
  const resumeAudio = () => {
    if (audio.context && audio.context.state === 'suspended') audio.context.resume();
  };

  // Renders `frames` frames of the program's music as interleaved float stereo.
  let programReady = false;
  const renderAudio = (frames) => {
    if (!programReady) return new Float32Array(frames * 2);
    const pointer = Module._korvessa_render_audio(frames);
    const samples = new Int16Array(Module.HEAPU8.buffer, pointer, frames * 2);
    const out = new Float32Array(frames * 2);
    for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
    return out;
  };

  const startWorklet = async () => {
    await audio.context.audioWorklet.addModule('korvessa-audio.js');
    const node = new AudioWorkletNode(audio.context, 'korvessa-output',
                                      { numberOfInputs: 0, outputChannelCount: [2] });
    const lead = Math.round(audioLeadSeconds * audio.context.sampleRate);
    const feed = () => {
      const wanted = audio.played + lead - audio.produced;
      if (wanted <= 0) return;
      const samples = renderAudio(wanted);
      audio.produced += wanted;
      const playing = programReady && Module._korvessa_audio_playing() === 1;
      node.port.postMessage({ samples, playing }, [samples.buffer]);
    };
    node.port.onmessage = (event) => {
      audio.played = event.data.played;
      audio.underruns = event.data.underruns;
      audio.peak = event.data.peak;
      audio.loudest = Math.max(audio.loudest, audio.peak);
      feed();
    };
    node.connect(audio.context.destination);
    audio.node = node;
    audio.kind = 'worklet';
    feed();
  };

  // Where there is no AudioWorklet: the deprecated ScriptProcessorNode, which asks on this thread.
  const startScriptProcessor = () => {
    const node = audio.context.createScriptProcessor(2048, 0, 2);
    let lastEnd = null;
    node.onaudioprocess = (event) => {
      const left = event.outputBuffer.getChannelData(0);
      const right = event.outputBuffer.getChannelData(1);
      const chunk = renderAudio(left.length);
      let peak = 0;
      for (let i = 0; i < left.length; ++i) {
        left[i] = chunk[i * 2];
        right[i] = chunk[i * 2 + 1];
        peak = Math.max(peak, Math.abs(left[i]), Math.abs(right[i]));
      }
      // A buffer asked for after the previous one should have ended is an underrun.
      const playing = programReady && Module._korvessa_audio_playing() === 1;
      if (playing && lastEnd !== null && event.playbackTime > lastEnd + 1e-3) ++audio.underruns;
      lastEnd = event.playbackTime + left.length / audio.context.sampleRate;
      audio.produced += left.length;
      audio.played = audio.produced;
      audio.peak = peak;
      audio.loudest = Math.max(audio.loudest, peak);
    };
    node.connect(audio.context.destination);
    audio.node = node;
    audio.kind = 'script-processor';
  };

  // Finds the 4:3 rectangle in the window, letterboxed in black, and places the canvas on it.
  const layout = () => {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.min(window.innerWidth, window.innerHeight * 4 / 3);
    const height = width * 3 / 4;
    Object.assign(canvas.style, { width: `${width}px`, height: `${height}px`,
                                  left: `${(window.innerWidth - width) / 2}px`,
                                  top: `${(window.innerHeight - height) / 2}px` });
    rectangle = { width: Math.round(width * ratio), height: Math.round(height * ratio) };
    draw();
  };

  const draw = () => {
    if (picture.width === 0 || rectangle.width === 0) return;
    const kx = Math.max(1, Math.ceil(rectangle.width / picture.width));
    const ky = Math.max(1, Math.ceil(rectangle.height / picture.height));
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
    if (status.state === 'loading') return;
    if (!Module._korvessa_update_picture(performance.now())) return;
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
      const wait = Module._korvessa_next_text_change_ms(performance.now());
      if (wait >= 0) blinkTimer = setTimeout(drawSoon, wait);
    });
  };

  // Keys: letters and the other printable characters as they are, Escape, Enter, Backspace, Tab.
  const keyCodes = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };
  const toggleFullscreen = () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  };
  window.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    let code = keyCodes[event.key];
    if (code === undefined && event.key.length === 1 && event.key.charCodeAt(0) < 128) {
      code = event.key.charCodeAt(0);
    }
    if (code === undefined) return;
    event.preventDefault();
    resumeAudio();
    if (status.state !== 'loading') Module._korvessa_key(code);
  });
  // A click or tap on a menu row picks that row; once the run has ended it plays again.
  canvas.addEventListener('click', (event) => {
    resumeAudio();
    if (status.state === 'loading') return;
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

  const audioRate = virtualClock ? 0 : (audio.context ? audio.context.sampleRate : 0);
  const args = ['--audio-rate', String(audioRate)];
  if (virtualClock) args.push('--virtual');
  if (typed !== '') args.push('--keys', typed);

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
      ++status.runs;
      if (status.menuAtMs === null) status.menuAtMs = performance.now();
    },
    korvessaMenuLeft: () => { status.state = 'running'; },
    korvessaRunEnded: (code) => {
      status.exitCode = code;
      status.endedAtMs = performance.now();
      status.state = 'ended';
      present();
    },
    preRun: [() => {
      // The data files into the program's /data before it starts; a missing one stays missing,
      // as the intro meets it on the original machine.
      Module.FS.mkdir('/data');
      Module.addRunDependency('korvessa-data');
      Promise.all(dataFiles.map((name) =>
        fetch(name).then((response) => (response.ok ? response.arrayBuffer() : null))
          .then((bytes) => {
            if (bytes) Module.FS.writeFile('/data/' + name, new Uint8Array(bytes));
          }))).then(() => Module.removeRunDependency('korvessa-data'));
      if (audio.context && !virtualClock) {
        Module.addRunDependency('korvessa-audio');
        const started = audio.context.audioWorklet
          ? startWorklet().catch(() => startScriptProcessor())
          : Promise.resolve(startScriptProcessor());
        started.then(() => Module.removeRunDependency('korvessa-audio'));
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

  window.korvessa = {
    get state() { return status.state; },
    get exitCode() { return status.exitCode; },
    get errors() { return errors.slice(); },  // the uncaught errors and rejections, oldest first
    // [look] { choice, shown, reason, renderer }: reason says why crt is shown sharp
    get look() { return look ? look.status() : null; },
    // The same lines as the runner's --frame-log: one per retrace in mode 13h.
    frameLog: () => (status.state === 'loading' ? '' : Module.UTF8ToString(Module._korvessa_frame_log())),
    consoleText: () => (status.state === 'loading' ? '' : Module.UTF8ToString(Module._korvessa_console_text())),
    // The figures of the run, as the window host's KORVESSA_STATS: frames, late frames, the
    // sound's underruns, the AudioContext's state and output level, and the page's own times.
    stats: () => {
      const run = status.state === 'loading' ? {} : JSON.parse(Module.UTF8ToString(Module._korvessa_stats()));
      return {
        ...run,
        audioOutput: audio.kind,
        audioState: audio.context ? audio.context.state : 'none',
        audioRate: audio.context ? audio.context.sampleRate : 0,
        audioPlaying: status.state !== 'loading' && Module._korvessa_audio_playing() === 1,
        audioFramesPlayed: audio.played,
        underruns: audio.underruns,
        audioLevel: audio.peak,
        audioLoudest: audio.loudest,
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

  const script = document.createElement('script');
  script.src = 'korvessa.js';
  document.body.appendChild(script);
})();
