// The monitor look in the page: the program's tables of the VGA monitor (CrtTables, made in
// WebAssembly) as WebGL 2 textures read with texelFetch (no filtering, highp), a first pass that
// works out each source row's light along its scan lines and a second that lays the lines'
// profiles, the glow and the mask over the frame, in the same order of steps as the CPU renderer,
// so that the two agree to within a rounding of the light. Web host.
//
//   const presenter = KorvessaLook.create(canvas, Module, width, height, { hardwareOnly });
//     // throws an Error saying why where WebGL 2 (or rendering to float textures) cannot be had
//   presenter.draw(indices, sourceWidth, sourceHeight, dac)   // Uint8Arrays: the picture, 768 DAC
//   presenter.read()        // the frame as drawn: width * height * 4 bytes RGBA, top row first
//   presenter.dispose()
//   KorvessaLook.autoChoosesCrt(deviceHeight)   // auto's rule: crt or sharp
'use strict';
(() => {
  // Every table is a 2D texture of rows of this many texels (a picture 2,880 columns wide holds
  // more taps than one row of the smallest limit could).
  const tableWidth = 1024;
  // Scan lines need this many device pixels each (400 lines: 1,200 pixels tall), as the tables'.
  const minScanLinePixels = 3;
  const scanLines = 400;

  const vertexShader = `#version 300 es
// One triangle over the whole viewport.
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
`;

  const tableFunctions = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp isampler2D;
precision highp usampler2D;
ivec2 At(int i) { return ivec2(i & 1023, i >> 10); }
float FetchF(sampler2D t, int i) { return texelFetch(t, At(i), 0).r; }
vec4 Fetch4(sampler2D t, int i) { return texelFetch(t, At(i), 0); }
int FetchI(isampler2D t, int i) { return texelFetch(t, At(i), 0).r; }
uint FetchU(usampler2D t, int i) { return texelFetch(t, At(i), 0).r; }
`;

  // The light of source row gl_FragCoord.y along its scan lines at picture column gl_FragCoord.x:
  // the column's taps over the source pixels' light (the palette through the tube's curve).
  const linesShader = `
uniform usampler2D source;
uniform sampler2D palette;
uniform isampler2D columnFirst;
uniform sampler2D columnWeights;
uniform int columnTaps;
out vec4 light;
void main() {
  int x = int(gl_FragCoord.x);
  int row = int(gl_FragCoord.y);
  int first = FetchI(columnFirst, x);
  vec4 h = vec4(0.0);
  for (int j = 0; j < columnTaps; ++j) {
    int index = int(texelFetch(source, ivec2(first + j, row), 0).r);
    h += FetchF(columnWeights, x * columnTaps + j) * texelFetch(palette, ivec2(index, 0), 0);
  }
  light = h;
}
`;

  // A frame pixel: the scan lines' profiles, the glow, the mask, the sRGB curve; the bars black.
  // Light is kept in the frame's byte order (red, green, blue, fill), as the tables have it.
  const lookShader = `
uniform sampler2D lines;
uniform sampler2D glow;
uniform isampler2D rowFirst;
uniform sampler2D rowA;
uniform sampler2D rowB;
uniform isampler2D glowRow;
uniform sampler2D glowRowWeight;
uniform isampler2D glowColumn;
uniform sampler2D glowColumnWeight;
uniform sampler2D maskA;
uniform sampler2D maskB;
uniform sampler2D rowMaskA;
uniform sampler2D rowMaskB;
uniform usampler2D encode;
uniform ivec4 picture;
uniform int frameHeight;
uniform int rowTaps;
uniform int scanLines;
uniform int sourceHeight;
uniform float glowFraction;
uniform float maskBase;
uniform bool maskDrawn;
out vec4 colour;
void main() {
  int px = int(gl_FragCoord.x) - picture.x;
  int py = frameHeight - 1 - int(gl_FragCoord.y) - picture.y;
  if (px < 0 || py < 0 || px >= picture.z || py >= picture.w) {
    colour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  int first = FetchI(rowFirst, py);
  vec4 light = vec4(0.0);
  for (int t = 0; t < rowTaps; ++t) {
    int row = (first + t) * sourceHeight / scanLines;
    vec4 h = texelFetch(lines, ivec2(px, row), 0);
    float a = FetchF(rowA, py * rowTaps + t);
    float b = FetchF(rowB, py * rowTaps + t);
    light += h * (a + b * h);
  }
  int gy = FetchI(glowRow, py);
  float wy = FetchF(glowRowWeight, py);
  int gx = FetchI(glowColumn, px);
  float wx = FetchF(glowColumnWeight, px);
  vec4 left = texelFetch(glow, ivec2(gx, gy), 0) * (1.0 - wy) +
              texelFetch(glow, ivec2(gx, gy + 1), 0) * wy;
  vec4 right = texelFetch(glow, ivec2(gx + 1, gy), 0) * (1.0 - wy) +
               texelFetch(glow, ivec2(gx + 1, gy + 1), 0) * wy;
  light = light * (1.0 - glowFraction) + (left * (1.0 - wx) + right * wx);
  if (maskDrawn) {
    light *= maskBase + FetchF(rowMaskA, py) * Fetch4(maskA, px) +
             FetchF(rowMaskB, py) * Fetch4(maskB, px);
  }
  light = clamp(light, 0.0, 1.0);
  ivec4 index = ivec4(light * 4095.0 + 0.5);
  vec3 bytes = vec3(float(FetchU(encode, index.x)), float(FetchU(encode, index.y)),
                    float(FetchU(encode, index.z)));
  colour = vec4(bytes, 255.0) / 255.0;
}
`;

  const linesSamplers = ['source', 'palette', 'columnFirst', 'columnWeights'];
  const lookSamplers = ['lines', 'glow', 'rowFirst', 'rowA', 'rowB', 'glowRow', 'glowRowWeight', 'glowColumn',
                        'glowColumnWeight', 'maskA', 'maskB', 'rowMaskA', 'rowMaskB', 'encode'];
  // The tables in the order of the program's description (korvessa_look_tables), with their kind:
  // i int, f float, f4 four floats, u8 bytes.
  const tableKinds = [['columnFirst', 'i'], ['columnWeights', 'f'], ['rowFirst', 'i'], ['rowA', 'f'],
                      ['rowB', 'f'], ['glowRow', 'i'], ['glowRowWeight', 'f'], ['glowColumn', 'i'],
                      ['glowColumnWeight', 'f'], ['maskA', 'f4'], ['maskB', 'f4'], ['rowMaskA', 'f'],
                      ['rowMaskB', 'f'], ['encode', 'u8']];
  const glowCells = 80;

  // A WebGL 2 context on `canvas` for the look, or an Error saying why there is none.
  const context = (canvas, hardwareOnly) => {
    const gl = canvas.getContext('webgl2', {
      alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false,
      preserveDrawingBuffer: false, failIfMajorPerformanceCaveat: hardwareOnly,
    });
    if (!gl) {
      return new Error(hardwareOnly ? 'no WebGL 2 on graphics hardware' : 'this browser gives no WebGL 2 here');
    }
    // The first pass writes float light, which WebGL 2 renders only with this extension.
    if (!gl.getExtension('EXT_color_buffer_float')) return new Error('WebGL 2 here cannot render to float textures');
    return gl;
  };

  const create = (canvas, module, width, height, { hardwareOnly = false } = {}) => {
    canvas.width = width;
    canvas.height = height;
    const gl = context(canvas, hardwareOnly);
    if (gl instanceof Error) throw gl;
    if (gl.drawingBufferWidth !== width || gl.drawingBufferHeight !== height) {
      throw new Error(`WebGL 2 here gives no ${width} x ${height} frame`);
    }
    gl.disable(gl.DITHER);
    gl.disable(gl.BLEND);

    const compile = (type, text) => {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, text);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
        throw new Error(`the look's shader does not compile: ${gl.getShaderInfoLog(shader).replace(/\n/g, ' ')}`);
      }
      return shader;
    };
    const link = (fragmentText, samplers) => {
      const program = gl.createProgram();
      gl.attachShader(program, compile(gl.VERTEX_SHADER, vertexShader));
      gl.attachShader(program, compile(gl.FRAGMENT_SHADER, tableFunctions + fragmentText));
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        throw new Error(`the look's shaders do not link: ${gl.getProgramInfoLog(program).replace(/\n/g, ' ')}`);
      }
      gl.useProgram(program);
      samplers.forEach((name, unit) => gl.uniform1i(gl.getUniformLocation(program, name), unit));
      return program;
    };
    const linesProgram = link(linesShader, linesSamplers);
    const lookProgram = link(lookShader, lookSamplers);
    const vertexArray = gl.createVertexArray();
    gl.bindVertexArray(vertexArray);

    const textures = [];
    const makeTexture = () => {
      const texture = gl.createTexture();
      textures.push(texture);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      return texture;
    };
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.PACK_ALIGNMENT, 1);

    // A table of `values` (components a texel) in rows of tableWidth texels, zero padded.
    const uploadTable = (values, kind) => {
      const components = kind === 'f4' ? 4 : 1;
      const texels = Math.max(1, values.length / components);
      const rows = Math.ceil(texels / tableWidth);
      const Kind = { i: Int32Array, f: Float32Array, f4: Float32Array, u8: Uint8Array }[kind];
      const padded = new Kind(rows * tableWidth * components);
      padded.set(values);
      const texture = makeTexture();
      if (kind === 'i') {
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.R32I, tableWidth, rows, 0, gl.RED_INTEGER, gl.INT, padded);
      } else if (kind === 'u8') {
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8UI, tableWidth, rows, 0, gl.RED_INTEGER, gl.UNSIGNED_BYTE, padded);
      } else {
        gl.texImage2D(gl.TEXTURE_2D, 0, components === 4 ? gl.RGBA32F : gl.R32F, tableWidth, rows, 0,
                      components === 4 ? gl.RGBA : gl.RED, gl.FLOAT, padded);
      }
      return texture;
    };

    let tables = null;    // for the source size below
    let sourceSize = '';
    const heap = () => module.HEAPU8.buffer;
    const prepareTables = (sourceWidth, sourceHeight) => {
      if (sourceSize === `${sourceWidth}x${sourceHeight}`) return;
      for (const texture of textures.splice(0)) gl.deleteTexture(texture);
      if (tables) gl.deleteFramebuffer(tables.linesFramebuffer);
      const at = module._korvessa_look_tables(sourceWidth, sourceHeight, width, height);
      const words = new Int32Array(heap(), at, 12 + 2 * tableKinds.length);
      const bits = new Float32Array(words.buffer, at, 12);
      tables = {
        picture: [words[0], words[1], words[2], words[3]],
        columnTaps: words[4], rowTaps: words[5], scanLines: words[6], sourceHeight: words[7],
        maskDrawn: words[8] === 1, glowFraction: bits[9], maskBase: bits[10], textures: {},
      };
      tableKinds.forEach(([name, kind], i) => {
        const address = words[12 + 2 * i];
        const count = words[13 + 2 * i];
        const Kind = { i: Int32Array, f: Float32Array, f4: Float32Array, u8: Uint8Array }[kind];
        // Without the mask its tables may be empty; the shader does not read them then.
        const values = count > 0 ? new Kind(heap(), address, count) : new Kind(kind === 'f4' ? 4 : 1);
        tables.textures[name] = uploadTable(values, kind);
      });
      // A source row's light at every picture column.
      tables.lines = makeTexture();
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, tables.picture[2], sourceHeight, 0, gl.RGBA, gl.FLOAT, null);
      tables.linesFramebuffer = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, tables.linesFramebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tables.lines, 0);
      const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      if (!complete) throw new Error('WebGL 2 here cannot render the look\'s float lines');
      tables.source = makeTexture();
      tables.palette = makeTexture();
      tables.glow = makeTexture();
      sourceSize = `${sourceWidth}x${sourceHeight}`;
    };

    const bindUnits = (list) => list.forEach((texture, unit) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, texture);
    });

    const draw = (indicesIn, sourceWidth, sourceHeight, dacIn) => {
      // Copies first: the picture may be a view of the program's memory, which the tables can grow.
      const size = sourceWidth * sourceHeight;
      const indices = indicesIn.slice(0, size);
      const dac = dacIn.slice(0, 768);
      prepareTables(sourceWidth, sourceHeight);
      const inputAt = module._korvessa_look_input();
      const input = new Uint8Array(heap(), inputAt, size + 768);
      input.set(indices);
      input.set(dac, size);
      // The program's memory may grow in these calls, so the heap's views are taken after them.
      const paletteAt = module._korvessa_look_prepare();
      const glowAt = module._korvessa_look_glow();
      const palette = new Float32Array(heap(), paletteAt, 256 * 4).slice();
      const glow = new Float32Array(heap(), glowAt, glowCells * glowCells * 4).slice();
      const t = tables;
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, t.source);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8UI, sourceWidth, sourceHeight, 0, gl.RED_INTEGER, gl.UNSIGNED_BYTE,
                    indices.slice(0, size));
      gl.bindTexture(gl.TEXTURE_2D, t.palette);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, 256, 1, 0, gl.RGBA, gl.FLOAT, palette);
      gl.bindTexture(gl.TEXTURE_2D, t.glow);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, glowCells, glowCells, 0, gl.RGBA, gl.FLOAT, glow);

      gl.bindFramebuffer(gl.FRAMEBUFFER, t.linesFramebuffer);
      gl.viewport(0, 0, t.picture[2], sourceHeight);
      gl.useProgram(linesProgram);
      gl.uniform1i(gl.getUniformLocation(linesProgram, 'columnTaps'), t.columnTaps);
      bindUnits([t.source, t.palette, t.textures.columnFirst, t.textures.columnWeights]);
      gl.drawArrays(gl.TRIANGLES, 0, 3);

      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, width, height);
      gl.useProgram(lookProgram);
      const location = (name) => gl.getUniformLocation(lookProgram, name);
      gl.uniform4i(location('picture'), ...t.picture);
      gl.uniform1i(location('frameHeight'), height);
      gl.uniform1i(location('rowTaps'), t.rowTaps);
      gl.uniform1i(location('scanLines'), t.scanLines);
      gl.uniform1i(location('sourceHeight'), t.sourceHeight);
      gl.uniform1f(location('glowFraction'), t.glowFraction);
      gl.uniform1f(location('maskBase'), t.maskBase);
      gl.uniform1i(location('maskDrawn'), t.maskDrawn ? 1 : 0);
      bindUnits([t.lines, t.glow, ...lookSamplers.slice(2).map((name) => t.textures[name])]);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    };

    // The frame as drawn, top row first; call it in the same task as draw().
    const read = () => {
      const upsideDown = new Uint8Array(width * height * 4);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, upsideDown);
      const rows = new Uint8Array(upsideDown.length);
      const stride = width * 4;
      for (let y = 0; y < height; ++y) {
        rows.set(upsideDown.subarray((height - 1 - y) * stride, (height - y) * stride), y * stride);
      }
      return rows;
    };

    const dispose = () => {
      for (const texture of textures.splice(0)) gl.deleteTexture(texture);
      if (tables) gl.deleteFramebuffer(tables.linesFramebuffer);
      gl.deleteProgram(linesProgram);
      gl.deleteProgram(lookProgram);
      gl.deleteVertexArray(vertexArray);
      gl.getExtension('WEBGL_lose_context')?.loseContext();
      tables = null;
    };

    return { width, height, renderer: gl.getParameter(gl.RENDERER), draw, read, dispose };
  };

  // auto's rule: crt where the picture has at least 3 device pixels a scan line and a WebGL 2
  // context on graphics hardware can be had (failIfMajorPerformanceCaveat), else sharp.
  let hardware = null;  // whether a context on graphics hardware can be had, asked once
  const autoChoosesCrt = (deviceHeight) => {
    if (deviceHeight < minScanLinePixels * scanLines) return false;
    if (hardware === null) {
      const probe = context(document.createElement('canvas'), true);
      hardware = !(probe instanceof Error);
      if (hardware) probe.getExtension('WEBGL_lose_context')?.loseContext();
    }
    return hardware;
  };

  // The page's look: the choice (?look=sharp|crt|auto), a canvas over the page's sharp one that
  // shows crt (clicks go through to the sharp one below), a button and F10 to switch while it
  // plays, and one line saying why crt was not had. `redraw` draws the page's picture again.
  //   const look = KorvessaLook.forPage({ screen, module, choice, redraw });
  //   look.draw(rectangle)   // after the page drew its sharp copy: crt over it, when shown
  //   look.status()          // { choice, shown, reason, renderer }
  const forPage = ({ screen, module, choice, redraw }) => {
    const choices = ['sharp', 'crt', 'auto'];
    let chosen = choices.includes(choice) ? choice : 'auto';
    let shown = 'sharp';
    let reason = null;       // why crt is not shown where it was asked for
    let presenter = null;
    let failedSize = '';     // a frame size crt failed at, not tried again until the choice changes
    // A canvas keeps its first context even once lost, so each presenter has a canvas of its own.
    const lookCanvas = () => {
      const made = document.createElement('canvas');
      made.id = 'look';
      Object.assign(made.style, { position: 'absolute', display: 'none', pointerEvents: 'none' });
      return made;
    };
    let canvas = lookCanvas();
    screen.after(canvas);
    const bar = document.createElement('div');
    bar.id = 'look-bar';
    Object.assign(bar.style, { position: 'fixed', right: '4px', bottom: '4px', font: '12px sans-serif',
                               color: '#aaa', display: 'flex', gap: '6px', alignItems: 'center', opacity: '0.7' });
    const note = document.createElement('span');
    note.id = 'look-note';
    const button = document.createElement('button');
    button.id = 'look-switch';
    button.type = 'button';
    Object.assign(button.style, { font: 'inherit', background: '#222', color: '#ccc', border: '1px solid #555' });
    bar.append(note, button);
    document.body.append(bar);
    const label = () => {
      button.textContent = `Look: ${chosen}${chosen === 'auto' ? ` (${shown})` : ''}`;
      button.title = 'Switch the look: sharp pixels, the VGA monitor (crt), or auto (F10)';
      note.textContent = reason ?? '';
    };
    const drop = () => {
      presenter?.dispose();
      presenter = null;
    };
    const choose = (next) => {
      chosen = next;
      failedSize = '';
      reason = null;
      redraw();
    };
    button.addEventListener('click', () => {
      choose(choices[(choices.indexOf(chosen) + 1) % choices.length]);
      button.blur();  // keys go on to the program
    });
    window.addEventListener('keydown', (event) => {
      if (event.key !== 'F10') return;
      event.preventDefault();
      choose(choices[(choices.indexOf(chosen) + 1) % choices.length]);
    });

    const draw = (rectangle) => {
      const width = rectangle.width;
      const height = rectangle.height;
      const size = `${width}x${height}`;
      let wanted = chosen === 'crt' || (chosen === 'auto' && autoChoosesCrt(height));
      if (wanted && failedSize === size) wanted = false;
      if (wanted && (!presenter || presenter.width !== width || presenter.height !== height)) {
        drop();
        const fresh = lookCanvas();
        canvas.replaceWith(fresh);
        canvas = fresh;
        try {
          presenter = create(canvas, module, width, height, { hardwareOnly: chosen === 'auto' });
        } catch (error) {
          failedSize = size;
          wanted = false;
          reason = `crt is shown sharp: ${error.message}`;
          console.info(`korvessa: ${reason}`);
        }
      }
      const sourceWidth = module._korvessa_width();
      const sourceHeight = module._korvessa_height();
      if (wanted && sourceWidth > 0) {
        Object.assign(canvas.style, { left: screen.style.left, top: screen.style.top,
                                      width: screen.style.width, height: screen.style.height, display: 'block' });
        const indices = new Uint8Array(module.HEAPU8.buffer, module._korvessa_indices(), sourceWidth * sourceHeight);
        const dac = new Uint8Array(module.HEAPU8.buffer, module._korvessa_dac(), 768);
        presenter.draw(indices, sourceWidth, sourceHeight, dac);
        shown = 'crt';
      } else {
        if (!wanted) drop();
        canvas.style.display = 'none';
        shown = 'sharp';
      }
      label();
    };
    label();
    return {
      draw,
      status: () => ({ choice: chosen, shown, reason, renderer: presenter?.renderer ?? null }),
    };
  };

  window.KorvessaLook = { create, autoChoosesCrt, forPage };
})();
