// The tools on the canvas (pencil, line, rectangle, fills, picker, colour
// replace, hotspot, selection), the question before a kept image is changed
// to be edited, and the clipboard. A line, a rectangle, a paste or a cut is
// one step of the history, drawn under it as the pencil's stroke is.
(function (editor) {
  'use strict';

  const {
    $, state, ICON_OK, KIND_PALETTE, KIND_BITMAP, KIND_PNG, KIND_RGBA, status, statusText, report,
    image, isRgba, drawValue, hex6, encodePng,
  } = editor;

  function chooseTool(name) {
    state.tool = name;
    state.drag = null;
    for (const button of document.querySelectorAll('[data-tool]'))
      button.classList.toggle('on', button.dataset.tool === name);
    if (name !== 'select' && state.selected >= 0) editor.drawOverlay();
  }

  // A kept image (a 32-bit bitmap or a PNG entry) is shown and saved as
  // stored; before an edit it becomes a true-colour image, as one undoable
  // change of kind, and the edit follows. With the question turned on the page
  // asks first, and a palette image or a 32-bit bitmap may be chosen instead.
  // Gives true when the selected image can be edited now; `asked` tells
  // whether a question was asked (the mouse is up by then).
  async function editable(asked = {}) {
    if (state.selected < 0) {
      status('no image selected');
      return false;
    }
    const info = state.model.info(state.selected);
    if (info.kind === KIND_PALETTE || info.kind === KIND_RGBA) return true;
    let answer = 'rgba';
    if ($('#ask-kind').checked) {
      asked.asked = true;
      const dialog = $('#convert');
      answer = await new Promise((resolve) => {
        dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true });
        dialog.returnValue = '';
        dialog.showModal();
      });
    }
    const kinds = { palette: KIND_PALETTE, bitmap: KIND_BITMAP, rgba: KIND_RGBA };
    if (!(answer in kinds)) {
      status('change kind: cancelled');
      return false;
    }
    const kind = kinds[answer];
    const colours = Number($('#convert-colours').value);
    const target = image();
    const result = state.model.call('change_kind', state.model.doc, target, kind, colours);
    if (result === ICON_OK && info.kind === KIND_PNG && kind === KIND_RGBA) state.cameAsPng.add(target);
    // The new palette's first entry, not the transparent value the kept image
    // left the tools with: the pencil draws at once.
    if (result === ICON_OK && kind === KIND_PALETTE) state.value = 0;
    status(`change kind: ${statusText(result)}`);
    editor.drawSelected();
    return kind !== KIND_BITMAP && result === ICON_OK;
  }

  function pixelAt(event, clamp = false) {
    const canvas = $('#canvas');
    const rect = canvas.getBoundingClientRect();
    const z = Number(canvas.dataset.zoom);
    let x = Math.floor((event.clientX - rect.left) / z);
    let y = Math.floor((event.clientY - rect.top) / z);
    const info = state.model.info(state.selected);
    if (clamp) {
      x = Math.max(0, Math.min(info.width - 1, x));
      y = Math.max(0, Math.min(info.height - 1, y));
    }
    if (x < 0 || y < 0 || x >= info.width || y >= info.height) return null;
    return [x, y];
  }

  // Every pixel a straight line from (x0, y0) to (x1, y1) crosses, the first
  // left out (it was drawn already).
  function line(x0, y0, x1, y1) {
    const points = [];
    const dx = Math.abs(x1 - x0);
    const dy = -Math.abs(y1 - y0);
    const sx = x0 < x1 ? 1 : -1;
    const sy = y0 < y1 ? 1 : -1;
    let error = dx + dy;
    let x = x0;
    let y = y0;
    while (x !== x1 || y !== y1) {
      const e2 = 2 * error;
      if (e2 >= dy) {
        error += dy;
        x += sx;
      }
      if (e2 <= dx) {
        error += dx;
        y += sy;
      }
      points.push([x, y]);
    }
    return points;
  }

  // The rectangle with corners a and b (both inside).
  function boxOf(a, b) {
    const x = Math.min(a[0], b[0]);
    const y = Math.min(a[1], b[1]);
    return { x, y, w: Math.abs(a[0] - b[0]) + 1, h: Math.abs(a[1] - b[1]) + 1 };
  }

  // The pixels of a line or of a rectangle's outline from corner a to corner
  // b, a first, each once.
  function shapePoints(tool, a, b) {
    if (tool === 'line') return [a, ...line(a[0], a[1], b[0], b[1])];
    const { x, y, w, h } = boxOf(a, b);
    const points = [];
    for (let i = 0; i < w; ++i) {
      points.push([x + i, y]);
      if (h > 1) points.push([x + i, y + h - 1]);
    }
    for (let j = 1; j < h - 1; ++j) {
      points.push([x, y + j]);
      if (w > 1) points.push([x + w - 1, y + j]);
    }
    return points;
  }

  // A line or a rectangle: one step named for it, recorded with its first
  // pixel, the others drawn under that step (as a pencil stroke is drawn).
  function drawShape(tool, a, b) {
    const m = state.model;
    const [first, ...rest] = shapePoints(tool, a, b);
    const shape = tool === 'rectangle' ? 1 : 0;
    const value = drawValue();
    const done = m.call('shape_first', m.doc, image(), shape, first[0], first[1], value);
    if (done) for (const [x, y] of rest) m.call('draw_more', image(), x, y, value);
    report(tool, done);
    editor.drawSelected();
  }

  async function pointerDown(event) {
    if (event.button !== 0 || state.selected < 0) return;
    const at = pixelAt(event);
    if (!at) return;
    const [x, y] = at;
    const m = state.model;
    const doc = m.doc;
    switch (state.tool) {
      case 'pencil': {
        const asked = {};
        if (!(await editable(asked)) || asked.asked) return;
        const done = m.call('draw_first', doc, image(), x, y, drawValue());
        if (done) {
          state.stroke = [x, y];
          capture(event);
        }
        editor.drawEditor();
        report('freehand draw', done);
        return;
      }
      case 'line':
      case 'rectangle': {
        const asked = {};
        if (!(await editable(asked)) || asked.asked) return;
      }
      // falls through: the shape is drawn when the button goes up
      case 'select':
        state.drag = { from: at, to: at };
        capture(event);
        editor.drawOverlay();
        return;
      case 'fill4':
      case 'fill8':
        if (!(await editable())) return;
        m.call('flood', doc, image(), x, y, drawValue(), state.tool === 'fill8' ? 1 : 0);
        report('flood', true);
        break;
      case 'replace':
        if (!(await editable())) return;
        m.call('replace_colour', doc, image(), m.pixel(state.selected, x, y), drawValue());
        report('replace', true);
        break;
      case 'picker': {
        if (m.info(state.selected).kind !== KIND_PALETTE) {
          // Any other kind: the colour of the picture there, alpha and all.
          const picture = m.render(state.selected);
          const p = (y * picture.width + x) * 4;
          const [r, g, b, a] = picture.rgba.subarray(p, p + 4);
          state.rgba = ((a << 24) | (r << 16) | (g << 8) | b) >>> 0;
          editor.drawColour();
          editor.drawPalette();
          status(`pick: ${hex6(state.rgba)}, alpha ${a}`);
          return;
        }
        const value = m.pixel(state.selected, x, y);
        if (value >= 0) editor.chooseEntry(value);
        else {
          state.value = value;
          editor.drawPalette();
        }
        status(`pick: ${value >= 0 ? 'entry ' + value : 'transparent'}`);
        return;
      }
      case 'hotspot':
        if (!m.isCursor()) {
          status('set hotspot: only a cursor has a hotspot');
          return;
        }
        report('set hotspot', m.call('set_hotspot', doc, image(), x, y));
        break;
    }
    editor.drawSelected();
  }

  function pointerMove(event) {
    if (state.drag) {
      const at = pixelAt(event, true);
      if (at && (at[0] !== state.drag.to[0] || at[1] !== state.drag.to[1])) {
        state.drag.to = at;
        editor.drawOverlay();
      }
      return;
    }
    if (!state.stroke) return;
    const at = pixelAt(event);
    if (!at) return;
    const [x, y] = at;
    if (x === state.stroke[0] && y === state.stroke[1]) return;
    const value = drawValue();
    for (const [px, py] of line(state.stroke[0], state.stroke[1], x, y))
      state.model.call('draw_more', image(), px, py, value);
    state.stroke = [x, y];
    editor.drawEditor();
  }

  // Keeps the pointer's moves on the canvas while the button is down (a
  // pointer that went up meanwhile cannot be captured: nothing to follow).
  function capture(event) {
    try {
      $('#canvas').setPointerCapture(event.pointerId);
    } catch {
      state.stroke = null;
      state.drag = null;
    }
  }

  function pointerUp(event) {
    if (state.drag) {
      const { from } = state.drag;
      const to = (event && event.type === 'pointerup' && pixelAt(event, true)) || state.drag.to;
      state.drag = null;
      if (state.tool === 'select') {
        state.selection = boxOf(from, to);
        const { w, h } = state.selection;
        status(`select: ${w} x ${h}`);
        editor.drawEditor();
      } else if (event && event.type === 'pointerup') drawShape(state.tool, from, to);
      else editor.drawOverlay();
      return;
    }
    if (!state.stroke) return;
    state.stroke = null;
    editor.drawSelected();
  }

  // The selection stays inside the selected image (an undo or a transform may
  // have made it smaller).
  function clipSelection() {
    const s = state.selection;
    if (!s || state.selected < 0) {
      state.selection = null;
      return;
    }
    const { width, height } = state.model.info(state.selected);
    const x = Math.min(s.x, width);
    const y = Math.min(s.y, height);
    const w = Math.min(s.w, width - x);
    const h = Math.min(s.h, height - y);
    state.selection = w > 0 && h > 0 ? { x, y, w, h } : null;
  }

  // ---- the selection and the clipboard ----

  // The rectangle copy and cut work on: the selection, or the whole image.
  function copyBox() {
    if (state.selection) return state.selection;
    const { width, height } = state.model.info(state.selected);
    return { x: 0, y: 0, w: width, h: height };
  }

  // The picture of the rectangle as RGBA bytes, for the system clipboard.
  function pictureOf(box) {
    const picture = state.model.render(state.selected);
    const rgba = new Uint8ClampedArray(box.w * box.h * 4);
    for (let row = 0; row < box.h; ++row) {
      const from = ((box.y + row) * picture.width + box.x) * 4;
      rgba.set(picture.rgba.subarray(from, from + box.w * 4), row * box.w * 4);
    }
    return rgba;
  }

  // Copies the selection: its palette values for pasting into this or another
  // palette image, and its picture as a PNG to the system clipboard where the
  // browser lets the page write there.
  async function copy(verb = 'copy') {
    if (state.selected < 0) {
      status(`${verb}: no image selected`);
      return false;
    }
    const kind = state.model.info(state.selected).kind;
    const box = copyBox();
    // A kept image has no cells: its picture is copied.
    const values =
      kind === KIND_PALETTE || kind === KIND_RGBA
        ? state.model.copyValues(state.selected, box.x, box.y, box.w, box.h)
        : null;
    if (verb === 'cut' && !values) {
      status(`${verb}: a kept image cannot be cut (draw on it first)`);
      return false;
    }
    const rgba = pictureOf(box);
    state.clipboard = { w: box.w, h: box.h, kind, values, rgba };
    let where = 'the page';
    try {
      if (navigator.clipboard?.write && window.ClipboardItem) {
        const png = await encodePng(rgba, box.w, box.h);
        await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
        where = 'the clipboard';
      }
    } catch {
      // the page keeps its own copy
    }
    if (verb === 'copy') status(`copy ${box.w} x ${box.h} to ${where}: ${statusText(ICON_OK)}`);
    return true;
  }

  async function cut() {
    if (!(await copy('cut'))) return;
    const box = copyBox();
    report('cut', state.model.cutValues(state.selected, box.x, box.y, box.w, box.h));
    editor.drawSelected();
  }

  // A picture the system clipboard holds that the page did not put there, as
  // {w, h, rgba}; null when there is none or the browser does not let the
  // page read it.
  async function clipboardPicture() {
    try {
      if (!navigator.clipboard?.read) return null;
      for (const item of await navigator.clipboard.read()) {
        const type = item.types.find((t) => t.startsWith('image/'));
        if (!type) continue;
        const bitmap = await createImageBitmap(await item.getType(type));
        const canvas = document.createElement('canvas');
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        return { w: bitmap.width, h: bitmap.height, rgba };
      }
    } catch {
      // not allowed, or nothing there
    }
    return null;
  }

  // True when the two pictures show the same (a copy that went through the
  // system clipboard keeps only the colours of pixels that are not clear).
  function samePicture(a, b) {
    if (a.w !== b.w || a.h !== b.h) return false;
    for (let p = 0; p < a.rgba.length; p += 4) {
      if (a.rgba[p + 3] !== b.rgba[p + 3]) return false;
      if (a.rgba[p + 3] === 255)
        for (let c = 0; c < 3; ++c) if (a.rgba[p + c] !== b.rgba[p + c]) return false;
    }
    return true;
  }

  // Pastes the page's own copy (its palette values), or a picture copied from
  // elsewhere (the nearest entries of this image's palette), with its top left
  // at the selection's, as one step; or as a new image after the selected one.
  async function paste(asNew) {
    const verb = asNew ? 'paste as new image' : 'paste';
    if (state.selected < 0) return status(`${verb}: no image selected`);
    const outside = await clipboardPicture();
    const own = state.clipboard;
    const picture = outside && !(own && samePicture(outside, own)) ? outside : null;
    if (!own && !picture) return status(`${verb}: nothing has been copied`);
    const m = state.model;
    const from = picture ?? own;
    // The page's own copy of a palette image keeps its values; any other
    // copy is a picture.
    const values = !picture && own.kind === KIND_PALETTE ? own.values : null;
    if (asNew) {
      let done;
      if (values) done = m.newFromValues(state.selected, own.w, own.h, values);
      else done = m.addPicture(state.selected, from.rgba, from.w, from.h) >= 0;
      if (done) {
        state.selected += 1;
        state.selection = null;
      }
      report(verb, done, 'refused (at most 126 images)');
      return editor.drawAll();
    }
    if (!(await editable())) return;
    const at = state.selection ?? { x: 0, y: 0 };
    let done;
    if (isRgba()) done = m.pasteRgba(state.selected, at.x, at.y, from.w, from.h, from.rgba);
    else if (values) done = m.pasteValues(state.selected, at.x, at.y, own.w, own.h, values);
    else done = m.pastePicture(state.selected, at.x, at.y, from.w, from.h, from.rgba);
    const { w, h } = from;
    if (done) state.selection = { x: at.x, y: at.y, w, h };
    report(verb, done);
    editor.drawSelected();
  }

  Object.assign(editor, {
    chooseTool, editable, boxOf, shapePoints, clipSelection, copy, cut, paste, pointerDown,
    pointerMove, pointerUp,
  });
})((self.iconEditor = self.iconEditor || {}));
