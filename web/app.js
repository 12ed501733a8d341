// The editor page: opens a file into the library's document, shows its
// images, and turns every tool and action into one call of the binding (a
// line, a rectangle, a paste or a cut is one step, drawn under it as the
// pencil's stroke is). Texts from files and from the library are always set
// as text, never as markup.
import { loadModel, KIND_PALETTE, KIND_BITMAP, KIND_PNG, KIND_RGBA } from './model.js';
import { decodePicture, encodePng } from './png.js';

const $ = (selector) => document.querySelector(selector);
const ICON_OK = 0;
const ZOOMS = [1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64];
const MAX_ZOOM = ZOOMS[ZOOMS.length - 1];
const GRID_FROM_ZOOM = 4; // the pixel grid shows from this zoom on
const UNDO_LIMIT = 100; // the history keeps this many steps

const state = {
  model: null,
  selected: -1,
  tool: 'pencil',
  value: 0, // the palette value the tools draw on a palette image
  rgba: 0xff000000, // the colour they draw on a true-colour image, 0xAARRGGBB
  chosen: 0, // the palette entry the colour input edits
  zoom: 0, // 0: fit
  stroke: null, // the last pixel of a pencil stroke in progress
  drag: null, // a line, rectangle or selection being dragged: {from, to}
  selection: null, // the selected rectangle {x, y, w, h} of the selected image
  clipboard: null, // the last copy: {w, h, values, rgba}
  saved: { top: 0, valid: true }, // the newest step when the file was last opened or saved
  // The images (by address) that were PNG entries before the page changed
  // them into true-colour images to draw on: at 256 pixels they are saved
  // as PNG entries again.
  cameAsPng: new Set(),
};

// Files other modules of the page know how to open (an animated cursor, say):
// each {sniff(bytes, name) -> bool, open(bytes, name) -> Promise}; the first
// whose sniff takes the file opens it.
const openers = [];

export function addOpener(opener) {
  openers.push(opener);
}

// ---- the status line ----

function status(text) {
  const line = $('#status');
  line.textContent = text;
  line.dataset.count = String(Number(line.dataset.count) + 1);
}

function statusText(code) {
  return state.model.statusText(code);
}

// The outcome of a flag-giving edit.
function report(action, done, why = 'refused') {
  status(`${action}: ${done ? statusText(ICON_OK) : why}`);
}

// ---- unsaved changes ----

// The document is as last opened or saved when its newest step is the one
// noted then (undo and redo move the same steps between the two lists, so
// going back to that point makes it clean again).
function noteSaved() {
  state.saved = { top: state.model.top(), valid: true };
}

function checkSavedPoint() {
  const { top, valid } = state.saved;
  if (!valid) return;
  // The noted step is gone (dropped with the redo list, or trimmed), or the
  // start is no longer the state the file gave (the oldest step trimmed).
  if (top !== 0 && !state.model.holds(top)) state.saved.valid = false;
  if (top === 0 && state.model.history().length >= UNDO_LIMIT) state.saved.valid = false;
}

function unsaved() {
  if (!state.model?.doc) return false;
  return !state.saved.valid || state.model.top() !== state.saved.top;
}

// ---- drawing pictures ----

function putPicture(canvas, picture) {
  canvas.width = picture.width;
  canvas.height = picture.height;
  if (picture.width === 0 || picture.height === 0) return;
  canvas
    .getContext('2d')
    .putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
}

// The zoom that fits the picture into the space the canvas area has.
function fitZoom(width, height) {
  const area = $('#viewport');
  const room = Math.min(
    (area.clientWidth - 12) / Math.max(width, 1),
    (area.clientHeight - 12) / Math.max(height, 1),
  );
  return Math.max(1, Math.min(MAX_ZOOM, Math.floor(room)));
}

function currentZoom(width, height) {
  return state.zoom > 0 ? state.zoom : fitZoom(width, height);
}

// The selected picture at an integer zoom: image pixel (x, y) covers canvas
// pixels x*z .. x*z+z-1 and y*z .. y*z+z-1. Translucent and masked pixels show
// over a checkerboard; the grid, the hotspot, the selection and a shape being
// dragged lie on a canvas of their own above it, so the picture's canvas holds
// the picture's pixels only.
function drawEditor() {
  const canvas = $('#canvas');
  const grid = $('#grid');
  const stage = $('#stage');
  if (state.selected < 0) {
    canvas.width = canvas.height = grid.width = grid.height = 0;
    canvas.dataset.index = '-1';
    stage.hidden = true;
    $('#info').textContent = '';
    return;
  }
  stage.hidden = false;
  const picture = state.model.render(state.selected);
  const { width, height, rgba } = picture;
  const z = currentZoom(width, height);
  canvas.width = width * z;
  canvas.height = height * z;
  canvas.dataset.index = String(state.selected);
  canvas.dataset.zoom = String(z);
  if (width > 0 && height > 0) {
    const out = new ImageData(width * z, height * z);
    const data = out.data;
    const square = z >= 8 ? z >> 1 : 4;
    for (let cy = 0; cy < height * z; ++cy) {
      const y = Math.floor(cy / z);
      for (let cx = 0; cx < width * z; ++cx) {
        const x = Math.floor(cx / z);
        const s = (y * width + x) * 4;
        const d = (cy * width * z + cx) * 4;
        const a = rgba[s + 3];
        const back = ((Math.floor(cx / square) + Math.floor(cy / square)) & 1) === 0 ? 255 : 204;
        data[d] = (rgba[s] * a + back * (255 - a) + 127) / 255;
        data[d + 1] = (rgba[s + 1] * a + back * (255 - a) + 127) / 255;
        data[d + 2] = (rgba[s + 2] * a + back * (255 - a) + 127) / 255;
        data[d + 3] = 255;
      }
    }
    canvas.getContext('2d').putImageData(out, 0, 0);
  }
  grid.width = canvas.width;
  grid.height = canvas.height;
  drawOverlay();
  const info = state.model.info(state.selected);
  let text = `${info.width} x ${info.height}, ${info.kindName}, ${info.bits} bits, ${info.statusText}`;
  if (state.model.isCursor()) text += `, hotspot ${info.hotspot[0]}, ${info.hotspot[1]}`;
  if (state.selection) {
    const { x, y, w, h } = state.selection;
    text += `, selection ${w} x ${h} at ${x}, ${y}`;
  }
  $('#info').textContent = `image ${state.selected}: ${text}, zoom ${z}`;
  $('#zoom').value = String(state.zoom);
  $('#zoom').options[0].textContent = state.zoom === 0 ? `fit (${z}x)` : 'fit';
}

// A rectangle outlined in black with white inside it, which shows on any
// colour and on the checkerboard.
function outline(g, x, y, w, h) {
  g.lineWidth = 1;
  g.strokeStyle = '#000';
  g.strokeRect(x + 0.5, y + 0.5, Math.max(w - 1, 1), Math.max(h - 1, 1));
  if (w > 2 && h > 2) {
    g.strokeStyle = '#fff';
    g.strokeRect(x + 1.5, y + 1.5, Math.max(w - 3, 1), Math.max(h - 3, 1));
  }
}

function drawOverlay() {
  const grid = $('#grid');
  const z = Number($('#canvas').dataset.zoom);
  const g = grid.getContext('2d');
  g.clearRect(0, 0, grid.width, grid.height);
  if (state.selected < 0) return;
  const info = state.model.info(state.selected);
  const { width, height } = info;
  if (z >= GRID_FROM_ZOOM) {
    g.fillStyle = 'rgba(0, 0, 0, 0.18)';
    for (let x = 1; x < width; ++x) g.fillRect(x * z, 0, 1, grid.height);
    for (let y = 1; y < height; ++y) g.fillRect(0, y * z, grid.width, 1);
  }
  if (state.model.isCursor()) {
    // The hotspot's pixel in a black and white frame, with a cross through
    // it at small zooms, where it lies inside.
    const [hx, hy] = info.hotspot;
    if (hx < width && hy < height) {
      const side = Math.max(z, 5);
      const left = hx * z + (z - side) / 2;
      const top = hy * z + (z - side) / 2;
      outline(g, left - 1, top - 1, side + 2, side + 2);
      g.fillStyle = '#000';
      g.fillRect(hx * z + z / 2 - 0.5, top - 3, 1, side + 6);
      g.fillRect(left - 3, hy * z + z / 2 - 0.5, side + 6, 1);
    }
  }
  if (state.drag && (state.tool === 'line' || state.tool === 'rectangle')) {
    g.fillStyle = 'rgba(42, 111, 219, 0.6)';
    const { from, to } = state.drag;
    for (const [x, y] of shapePoints(state.tool, from, to)) g.fillRect(x * z, y * z, z, z);
  }
  const box = state.drag && state.tool === 'select' ? boxOf(state.drag.from, state.drag.to) : state.selection;
  if (box) {
    g.setLineDash([4, 3]);
    outline(g, box.x * z, box.y * z, box.w * z, box.h * z);
    g.setLineDash([]);
  }
}

function thumbnail(place) {
  const info = state.model.info(place);
  const item = document.createElement('div');
  item.dataset.index = String(place);
  item.dataset.kind = info.kindName;
  item.dataset.width = String(info.width);
  item.dataset.height = String(info.height);
  item.dataset.bits = String(info.bits);
  item.dataset.status = info.statusText;
  const canvas = document.createElement('canvas');
  putPicture(canvas, state.model.render(place));
  const label = document.createElement('span');
  label.className = 'label';
  label.textContent = `${place}: ${info.width} x ${info.height}\n${info.kindName}, ${info.bits} bits\n${info.statusText}`;
  item.append(canvas, label);
  if (place === state.selected) item.classList.add('selected');
  item.addEventListener('click', () => select(place));
  return item;
}

function drawList() {
  const list = $('#images');
  const items = [];
  for (let i = 0; i < state.model.count(); ++i) items.push(thumbnail(i));
  list.replaceChildren(...items);
}

function redrawThumbnail(place) {
  const old = $(`#images > div[data-index="${place}"]`);
  if (old) old.replaceWith(thumbnail(place));
}

function transparentValue() {
  return state.selected >= 0 ? state.model.transparent(state.selected) : -1;
}

function drawPalette() {
  const palette = $('#palette');
  const swatches = [];
  const colours = state.selected >= 0 ? state.model.palette(state.selected) : [];
  // The drawing value and the edited entry belong to the selected image's
  // palette: a value chosen in another image (another file, an undone palette)
  // outside this palette would be stored as it is, a pixel naming no entry.
  // A masked value v names entry ~v.
  const count = colours.length;
  const entry = state.value < 0 ? ~state.value : state.value;
  if (entry >= count) state.value = count > 0 ? 0 : -1;
  if (state.chosen >= count) state.chosen = 0;
  if (state.selected >= 0) {
    colours.forEach((colour, index) => {
      const swatch = document.createElement('div');
      swatch.dataset.index = String(index);
      const hex = '#' + (colour & 0xffffff).toString(16).padStart(6, '0');
      swatch.style.backgroundColor = hex;
      swatch.title = `${index}: ${hex}`;
      if (state.value === index) swatch.classList.add('chosen');
      swatch.addEventListener('click', () => chooseEntry(index));
      swatches.push(swatch);
    });
  }
  palette.replaceChildren(...swatches);
  // The palette's controls where there is a palette (a true-colour or kept
  // image has none; the colour below is what the tools draw there).
  $('#palette-panel').hidden =
    state.selected >= 0 && count === 0 && state.model.info(state.selected).kind !== KIND_PALETTE;
  if (state.chosen < colours.length)
    $('#colour').value = '#' + (colours[state.chosen] & 0xffffff).toString(16).padStart(6, '0');
  const transparent = transparentValue();
  $('#transparent').classList.toggle('chosen', state.value < 0 && state.value === transparent);
  const alpha = state.rgba >>> 24;
  $('#drawing').textContent = isRgba()
    ? `drawing: ${hex6(state.rgba)}, alpha ${alpha}`
    : state.selected < 0 || count === 0
      ? ''
      : state.value < 0
        ? 'drawing: transparent'
        : `drawing: entry ${state.value}`;
}

// The history, newest step first (the list counts down to 1, the oldest),
// and above it the steps undone since, which can be done again.
function drawHistory() {
  const steps = state.model.history();
  const undone = state.model.redoList();
  $('#history').replaceChildren(
    ...steps.map((name, place) => {
      const item = document.createElement('li');
      item.textContent = name;
      item.title = 'Undo back to before this step';
      item.addEventListener('click', () => undo(place + 1));
      return item;
    }),
  );
  // The next to redo lies next to the history, the last to redo at the top.
  $('#redo').replaceChildren(
    ...undone
      .map((name, place) => {
        const item = document.createElement('li');
        item.textContent = name;
        item.title = 'Redo up to this step';
        item.addEventListener('click', () => redo(place + 1));
        return item;
      })
      .reverse(),
  );
  $('#redo-heading').hidden = undone.length === 0;
  $('[data-action=undo]').disabled = steps.length === 0;
  $('[data-action=redo]').disabled = undone.length === 0;
  checkSavedPoint();
  document.body.classList.toggle('unsaved', unsaved());
}

// After a change of the document as a whole (open, undo, images added or
// deleted). A pencil stroke or a shape in progress ends here: its step may be
// undone or its image gone, and what the mouse crosses later must not be drawn
// outside every step of the history.
function drawAll() {
  state.stroke = null;
  state.drag = null;
  const count = state.model.count();
  if (state.selected >= count) state.selected = count - 1;
  if (state.selected < 0 && count > 0) state.selected = 0;
  clipSelection();
  $('#docname').textContent = state.model.doc ? state.model.name : '';
  drawList();
  drawEditor();
  drawPalette();
  drawHistory();
}

// After an edit of the selected image only.
function drawSelected() {
  clipSelection();
  redrawThumbnail(state.selected);
  drawEditor();
  drawPalette();
  drawHistory();
}

// ---- choosing ----

function select(place) {
  if (place !== state.selected) state.selection = null;
  state.selected = place;
  for (const item of $('#images').children)
    item.classList.toggle('selected', Number(item.dataset.index) === place);
  const count = state.model.palette(place).length;
  if (state.value >= count || state.value < 0) state.value = count > 0 ? 0 : -1;
  if (state.chosen >= count) state.chosen = 0;
  drawEditor();
  drawPalette();
}

function chooseEntry(index) {
  state.value = index;
  state.chosen = index;
  drawPalette();
}

function chooseTool(name) {
  state.tool = name;
  state.drag = null;
  for (const button of document.querySelectorAll('[data-tool]'))
    button.classList.toggle('on', button.dataset.tool === name);
  if (name !== 'select' && state.selected >= 0) drawOverlay();
}

// ---- editing ----

function image() {
  return state.model.image(state.selected);
}

function isRgba() {
  return state.selected >= 0 && state.model.info(state.selected).kind === KIND_RGBA;
}

// What the tools draw into the selected image: a palette value, or a colour.
function drawValue() {
  return isRgba() ? state.rgba | 0 : state.value;
}

function hex6(colour) {
  return '#' + ((colour >>> 0) & 0xffffff).toString(16).padStart(6, '0');
}

// The colour and alpha controls, and the swatch that shows the colour over
// a checkerboard, from state.rgba.
function drawColour() {
  const alpha = state.rgba >>> 24;
  $('#rgba-colour').value = hex6(state.rgba);
  $('#alpha').value = String(alpha);
  $('#alpha-value').textContent = String(alpha);
  const r = (state.rgba >>> 16) & 255;
  const g = (state.rgba >>> 8) & 255;
  const b = state.rgba & 255;
  $('#swatch > span').style.backgroundColor = `rgba(${r}, ${g}, ${b}, ${alpha / 255})`;
}

function readColour() {
  const rgb = parseInt($('#rgba-colour').value.slice(1), 16);
  const alpha = Math.max(0, Math.min(255, Number($('#alpha').value) | 0));
  state.rgba = ((alpha << 24) | rgb) >>> 0;
  drawColour();
  drawPalette();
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
  drawSelected();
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
  drawSelected();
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
      drawEditor();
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
      drawOverlay();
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
        drawColour();
        drawPalette();
        status(`pick: ${hex6(state.rgba)}, alpha ${a}`);
        return;
      }
      const value = m.pixel(state.selected, x, y);
      if (value >= 0) chooseEntry(value);
      else {
        state.value = value;
        drawPalette();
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
  drawSelected();
}

function pointerMove(event) {
  if (state.drag) {
    const at = pixelAt(event, true);
    if (at && (at[0] !== state.drag.to[0] || at[1] !== state.drag.to[1])) {
      state.drag.to = at;
      drawOverlay();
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
  drawEditor();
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
      drawEditor();
    } else if (event && event.type === 'pointerup') drawShape(state.tool, from, to);
    else drawOverlay();
    return;
  }
  if (!state.stroke) return;
  state.stroke = null;
  drawSelected();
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

function undo(count) {
  const steps = state.model.history().length;
  if (steps === 0) {
    status('undo: nothing to undo');
    return;
  }
  const place = state.model.undo(count);
  if (place >= 0) state.selected = place;
  drawAll();
  const n = Math.min(count, steps);
  status(`undo ${n} step${n === 1 ? '' : 's'}: ${statusText(ICON_OK)}`);
}

function redo(count) {
  const steps = state.model.redoList().length;
  if (steps === 0) {
    status('redo: nothing to redo');
    return;
  }
  const place = state.model.redo(count);
  if (place >= 0) state.selected = place;
  drawAll();
  const n = Math.min(count, steps);
  status(`redo ${n} step${n === 1 ? '' : 's'}: ${statusText(ICON_OK)}`);
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The places of the true-colour images that are saved as PNG entries: those
// of 256 pixels that came as PNG entries.
function pngPlaces() {
  const places = [];
  for (let i = 0; i < state.model.count(); ++i) {
    const info = state.model.info(i);
    if (info.kind === KIND_RGBA && info.width === 256 && info.height === 256 && state.cameAsPng.has(info.image))
      places.push(i);
  }
  return places;
}

async function save() {
  if (!state.model.doc) {
    status('save: nothing is open');
    return;
  }
  const places = pngPlaces();
  let { status: result, bytes } = await state.model.save(places);
  let note = '';
  if (result !== ICON_OK && places.length) {
    // Without a PNG stream (the browser could not encode one) the image is
    // saved as the 32-bit bitmap any true-colour image is saved as.
    const why = statusText(result);
    ({ status: result, bytes } = await state.model.save([]));
    note = ` (a 256-pixel image as a 32-bit bitmap: ${why} for its PNG entry)`;
  }
  if (result === ICON_OK) {
    download(new Blob([bytes], { type: 'image/x-icon' }), state.model.name);
    noteSaved();
    drawHistory();
  }
  status(`save ${state.model.name}: ${statusText(result)}${note}`);
}

async function exportPng() {
  if (state.selected < 0) {
    status('export: no image selected');
    return;
  }
  const picture = state.model.render(state.selected);
  if (picture.status !== ICON_OK || picture.width === 0) {
    status(`export: ${statusText(picture.status)}`);
    return;
  }
  const base = state.model.name.replace(/\.[^.]*$/, '');
  const name = `${base}-${state.selected}-${picture.width}x${picture.height}.png`;
  download(await encodePng(picture.rgba, picture.width, picture.height), name);
  status(`export ${name}: ${statusText(ICON_OK)}`);
}

function ensureDocument() {
  if (state.model.doc) return;
  state.model.newDocument(1, 'untitled.ico');
  noteSaved();
}

function numberOf(selector) {
  return Math.trunc(Number($(selector).value));
}

// ---- zoom ----

function setZoom(zoom) {
  state.zoom = zoom;
  if (state.selected >= 0) drawEditor();
  else $('#zoom').value = String(zoom);
}

// One zoom step in or out from the zoom shown now.
function stepZoom(direction) {
  const shown = Number($('#canvas').dataset.zoom) || 1;
  const next =
    direction > 0
      ? ZOOMS.find((z) => z > shown) ?? MAX_ZOOM
      : [...ZOOMS].reverse().find((z) => z < shown) ?? 1;
  setZoom(next);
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
  drawSelected();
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
    return drawAll();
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
  drawSelected();
}

// ---- actions ----

async function action(name) {
  const m = state.model;
  const doc = m.doc;
  if (name === 'save') return save();
  if (name === 'export-png') return exportPng();
  if (name === 'undo') return undo(1);
  if (name === 'redo') return redo(1);
  if (name === 'zoom-in') return stepZoom(1);
  if (name === 'zoom-out') return stepZoom(-1);
  if (name === 'zoom-fit') return setZoom(0);
  if (name === 'new-image') {
    ensureDocument();
    const after = state.selected >= 0 ? image() : 0;
    const rgba = $('#new-rgba').checked;
    const [width, height] = [numberOf('#new-width'), numberOf('#new-height')];
    const done = rgba
      ? m.call('new_rgba', m.doc, after, width, height)
      : m.call('new_image', m.doc, after, width, height, numberOf('#new-colours'));
    if (done) state.selected = after ? state.selected + 1 : m.count() - 1;
    state.selection = null;
    const why = rgba ? 'a side of 1 to 256' : 'a side of 1 to 255, 0 to 256 colours';
    report('add', done, `refused (${why}, at most 126 images)`);
    return drawAll();
  }
  if (state.selected < 0) return status(`${name}: no image selected`);
  if (name === 'copy') return copy();
  if (name === 'cut') return cut();
  if (name === 'paste') return paste(false);
  if (name === 'paste-new') return paste(true);
  if (name === 'select-none') {
    state.selection = null;
    drawEditor();
    return status('select: none');
  }
  if (name === 'delete') {
    report('delete', m.call('delete', doc, image()));
    state.selection = null;
    return drawAll();
  }
  if (name === 'duplicate') {
    const done = m.call('duplicate', doc, image());
    if (done) state.selected += 1;
    report('duplicate', done, 'refused (at most 126 images)');
    return drawAll();
  }
  if (!(await editable())) return;
  if (name === 'resample') {
    const done = m.call(
      'resample_new',
      doc,
      image(),
      numberOf('#resample-width'),
      numberOf('#resample-height'),
    );
    if (done) state.selected += 1;
    state.selection = null;
    report('resample', done, 'refused (a side of 1 to 255, at most 126 images)');
    return drawAll();
  }
  let done = 0;
  let label = name;
  const [verb, arg] = name.split('-');
  if (verb === 'reflect') {
    done = m.call('reflect', doc, image(), Number(arg));
    label = 'reflect';
  } else if (verb === 'rotate') {
    done = m.call('rotate', doc, image(), Number(arg));
    label = 'rotate';
  } else if (verb === 'translate') {
    done = m.call('translate', doc, image(), numberOf('#dx'), numberOf('#dy'));
  }
  report(label, done, 'refused (the image is not square)');
  drawSelected();
}

async function changeColour() {
  if (state.selected < 0) return status('change palette colour: no image selected');
  // Only a palette image has entries to change: a kept or true-colour image
  // is left as it is.
  if (state.model.info(state.selected).kind !== KIND_PALETTE)
    return status('change palette colour: this image has no palette');
  const count = state.model.palette(state.selected).length;
  if (state.chosen >= count) return status('change palette colour: no entry chosen');
  const colour = parseInt($('#colour').value.slice(1), 16); // reserved byte 0
  report(
    'change palette colour',
    state.model.call('palette_colour', state.model.doc, image(), state.chosen, colour),
  );
  drawSelected();
}

// ---- opening ----

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function startsWith(bytes, prefix) {
  return prefix.every((byte, i) => bytes[i] === byte);
}

// An icon or cursor file starts with a reserved 0 word and the type 1 or 2.
function looksLikeIconFile(bytes) {
  return bytes.length < 4 || (bytes[0] === 0 && bytes[1] === 0 && (bytes[2] === 1 || bytes[2] === 2) && bytes[3] === 0);
}

// Before another file replaces the document: true when there is nothing
// unsaved, or the user agrees to lose it.
function mayReplace(name) {
  if (!unsaved()) return true;
  return window.confirm(
    `${state.model.name} has changes that are not saved. Open ${name} and lose them?`,
  );
}

// A PNG picture opened or dropped: a new true-colour image at the end of
// the open document (or of a new one), brought down to 256 a side when
// larger, as one step.
async function addPictureFile(bytes, name) {
  const picture = await decodePicture(bytes);
  if (!picture) {
    status(`${name}: a PNG picture the browser cannot read; the open document is unchanged`);
    return;
  }
  ensureDocument();
  const place = state.model.addPicture(-1, picture.rgba, picture.width, picture.height);
  if (place < 0) {
    status(`${name}: ${picture.width} x ${picture.height} picture: refused (at most 126 images)`);
    return;
  }
  state.selected = place;
  state.selection = null;
  drawAll();
  const info = state.model.info(place);
  status(`${name}: ${statusText(ICON_OK)}, a ${picture.width} x ${picture.height} picture added as image ${place} (${info.width} x ${info.height}, true colour)`);
}

async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const opener = openers.find((o) => o.sniff(bytes, file.name));
  if (!opener && startsWith(bytes, PNG_SIGNATURE)) return addPictureFile(bytes, file.name);
  if (!opener && !looksLikeIconFile(bytes)) {
    status(`${file.name}: not an icon or cursor file; the open document is unchanged`);
    return;
  }
  if (!mayReplace(file.name)) {
    status(`${file.name}: not opened; the changes to ${state.model.name} are kept`);
    return;
  }
  if (opener) return opener.open(bytes, file.name);
  const result = await state.model.open(bytes, file.name);
  if (result !== ICON_OK) {
    status(`${file.name}: ${statusText(result)}; the open document is unchanged`);
    return;
  }
  state.selected = -1;
  state.selection = null;
  state.cameAsPng = new Set();
  noteSaved();
  drawAll();
  const damaged = [];
  for (let i = 0; i < state.model.count(); ++i) {
    const info = state.model.info(i);
    if (info.status !== ICON_OK) damaged.push(`image ${i}: ${info.statusText}`);
  }
  const images = `${state.model.count()} image${state.model.count() === 1 ? '' : 's'}`;
  const extra = damaged.length ? `; ${damaged.join(', ')}` : '';
  status(`${file.name}: ${statusText(result)}, ${images}${extra}`);
}

// ---- keys ----

// Single keys for the tools, shown in their tooltips and aria-keyshortcuts.
const TOOL_KEYS = {
  pencil: 'P',
  line: 'L',
  rectangle: 'R',
  fill4: 'F',
  fill8: 'G',
  replace: 'K',
  picker: 'I',
  hotspot: 'H',
  select: 'M',
};

// A field that takes keys of its own (its Ctrl+Z undoes its typing).
function inField(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable) return true;
  if (target.tagName === 'TEXTAREA' || target.tagName === 'SELECT') return true;
  return target.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'file', 'color'].includes(target.type);
}

function keyDown(event) {
  // Nothing under a question: its answer applies to the image it asked about.
  if ($('#convert').open) return;
  const key = event.key.toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (command && key === 's') {
    event.preventDefault();
    save();
    return;
  }
  if (inField(event.target)) return;
  // Text selected on the page is the browser's to copy.
  if (command && (key === 'c' || key === 'x') && String(window.getSelection() ?? '') !== '') return;
  if (command && !event.altKey) {
    if (key === 'z' && !event.shiftKey) undo(1);
    else if ((key === 'z' && event.shiftKey) || key === 'y') redo(1);
    else if (key === 'c') copy();
    else if (key === 'x') cut();
    else if (key === 'v') paste(event.shiftKey);
    else if (key === '=' || key === '+') stepZoom(1);
    else if (key === '-') stepZoom(-1);
    else if (key === '0') setZoom(0);
    else return;
    event.preventDefault();
    return;
  }
  if (event.altKey || event.metaKey || event.ctrlKey) return;
  if (key === '+' || key === '=') stepZoom(1);
  else if (key === '-') stepZoom(-1);
  else if (key === '0') setZoom(0);
  else if (key === 'escape') {
    state.selection = null;
    state.drag = null;
    if (state.selected >= 0) drawEditor();
  } else {
    const tool = Object.keys(TOOL_KEYS).find((t) => TOOL_KEYS[t].toLowerCase() === key);
    if (!tool) return;
    chooseTool(tool);
  }
  event.preventDefault();
}

// ---- wiring ----

function wire() {
  $('#open').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) openFile(file);
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file) openFile(file);
  });
  for (const button of document.querySelectorAll('[data-tool]')) {
    const key = TOOL_KEYS[button.dataset.tool];
    if (key) {
      button.setAttribute('aria-keyshortcuts', key);
      button.title = `${button.title || button.textContent} (${key})`;
    }
    button.addEventListener('click', () => chooseTool(button.dataset.tool));
  }
  for (const button of document.querySelectorAll('[data-action]'))
    button.addEventListener('click', () => action(button.dataset.action));
  $('#transparent').addEventListener('click', () => {
    if (state.selected < 0) return;
    state.value = state.model.transparent(state.selected);
    drawPalette();
  });
  $('#colour').addEventListener('change', changeColour);
  $('#rgba-colour').addEventListener('input', readColour);
  $('#alpha').addEventListener('input', readColour);
  drawColour();
  const canvas = $('#canvas');
  canvas.addEventListener('pointerdown', pointerDown);
  canvas.addEventListener('pointermove', pointerMove);
  canvas.addEventListener('pointerup', pointerUp);
  canvas.addEventListener('pointercancel', pointerUp);
  const zoom = $('#zoom');
  for (const z of ZOOMS) zoom.append(new Option(`${z}x`, String(z)));
  zoom.addEventListener('change', () => setZoom(Number(zoom.value)));
  $('#viewport').addEventListener(
    'wheel',
    (event) => {
      if (!(event.ctrlKey || event.metaKey) || state.selected < 0) return;
      event.preventDefault();
      stepZoom(event.deltaY < 0 ? 1 : -1);
    },
    { passive: false },
  );
  // The fit follows the space the window leaves the canvas.
  new ResizeObserver(() => {
    if (state.zoom === 0 && state.selected >= 0) drawEditor();
  }).observe($('#viewport'));
  document.addEventListener('keydown', keyDown);
  window.addEventListener('beforeunload', (event) => {
    if (!unsaved()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}

async function start() {
  try {
    state.model = await loadModel();
  } catch (error) {
    status(`the library could not be loaded: ${error}`);
    return;
  }
  wire();
  drawEditor();
  status('ready: open an icon or cursor file, or make a new image');
}

// For a module of the page that adds a kind of file (see addOpener): the
// state, the status line and the redraw.
export const page = { state, status, drawAll, noteSaved, download };

start();
