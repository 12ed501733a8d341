// The editor page: opens a file into the library's document, shows its
// images, and turns every tool and action into one call of the binding.
// Texts from files and from the library are always set as text, never as
// markup.
import { loadModel, KIND_PALETTE, KIND_BITMAP } from './model.js';
import { encodePng } from './png.js';

const $ = (selector) => document.querySelector(selector);
const ICON_OK = 0;
const MAX_ZOOM = 32;
const FIT_PIXELS = 512; // the canvas side the automatic zoom aims at
const GRID_FROM_ZOOM = 4; // the pixel grid shows from this zoom on

const state = {
  model: null,
  selected: -1,
  tool: 'pencil',
  value: 0, // the pixel value the tools draw
  chosen: 0, // the palette entry the colour input edits
  zoom: 0, // 0: fit
  stroke: null, // the last pixel of a pencil stroke in progress
};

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

// ---- drawing pictures ----

function putPicture(canvas, picture) {
  canvas.width = picture.width;
  canvas.height = picture.height;
  if (picture.width === 0 || picture.height === 0) return;
  canvas
    .getContext('2d')
    .putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
}

function currentZoom(width, height) {
  if (state.zoom > 0) return state.zoom;
  const side = Math.max(width, height, 1);
  return Math.max(1, Math.min(MAX_ZOOM, Math.floor(FIT_PIXELS / side)));
}

// The selected picture at an integer zoom: image pixel (x, y) covers canvas
// pixels x*z .. x*z+z-1 and y*z .. y*z+z-1. Translucent and masked pixels show
// over a checkerboard; the grid lies on a canvas of its own above it, so the
// picture's canvas holds the picture's pixels only.
function drawEditor() {
  const canvas = $('#canvas');
  const grid = $('#grid');
  if (state.selected < 0) {
    canvas.width = canvas.height = grid.width = grid.height = 0;
    canvas.dataset.index = '-1';
    $('#info').textContent = '';
    return;
  }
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
  const g = grid.getContext('2d');
  g.clearRect(0, 0, grid.width, grid.height);
  if (z >= GRID_FROM_ZOOM) {
    g.fillStyle = 'rgba(0, 0, 0, 0.18)';
    for (let x = 1; x < width; ++x) g.fillRect(x * z, 0, 1, grid.height);
    for (let y = 1; y < height; ++y) g.fillRect(0, y * z, grid.width, 1);
  }
  const info = state.model.info(state.selected);
  let text = `${info.width} x ${info.height}, ${info.kindName}, ${info.bits} bits, ${info.statusText}`;
  if (state.model.isCursor()) {
    text += `, hotspot ${info.hotspot[0]}, ${info.hotspot[1]}`;
    // The hotspot's pixel outlined on the overlay, where it lies inside.
    const [hx, hy] = info.hotspot;
    if (hx < width && hy < height) {
      g.strokeStyle = '#e02020';
      g.lineWidth = 2;
      g.strokeRect(hx * z + 1, hy * z + 1, Math.max(z - 2, 1), Math.max(z - 2, 1));
    }
  }
  $('#info').textContent = `image ${state.selected}: ${text}, zoom ${z}`;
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
  if (state.chosen < colours.length)
    $('#colour').value = '#' + (colours[state.chosen] & 0xffffff).toString(16).padStart(6, '0');
  const transparent = state.selected >= 0 ? state.model.transparent(state.selected) : -1;
  $('#transparent').classList.toggle('chosen', state.value < 0 && state.value === transparent);
  $('#drawing').textContent =
    state.value < 0 ? `drawing: transparent (${state.value})` : `drawing: entry ${state.value}`;
}

function drawHistory() {
  const steps = state.model.history();
  $('#history').replaceChildren(
    ...steps.map((name, place) => {
      const item = document.createElement('li');
      item.textContent = name;
      item.title = 'Undo back to before this step';
      item.addEventListener('click', () => undo(place + 1));
      return item;
    }),
  );
}

// After a change of the document as a whole (open, undo, images added or
// deleted). A pencil stroke in progress ends here: its step may be undone or
// its image gone, and what the mouse crosses later must not be drawn outside
// every step of the history.
function drawAll() {
  state.stroke = null;
  const count = state.model.count();
  if (state.selected >= count) state.selected = count - 1;
  if (state.selected < 0 && count > 0) state.selected = 0;
  $('#docname').textContent = state.model.name;
  drawList();
  drawEditor();
  drawPalette();
  drawHistory();
}

// After an edit of the selected image only.
function drawSelected() {
  redrawThumbnail(state.selected);
  drawEditor();
  drawPalette();
  drawHistory();
}

// ---- choosing ----

function select(place) {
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

// ---- editing ----

function image() {
  return state.model.image(state.selected);
}

// A kept image is shown and saved as stored; before an edit it becomes a
// palette image or a 32-bit bitmap, as an undoable change of kind. Gives true
// when the selected image is a palette image (the edit may go on).
async function editable() {
  if (state.selected < 0) {
    status('no image selected');
    return false;
  }
  const info = state.model.info(state.selected);
  if (info.kind === KIND_PALETTE) return true;
  const dialog = $('#convert');
  const answer = await new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true });
    dialog.returnValue = '';
    dialog.showModal();
  });
  if (answer !== 'palette' && answer !== 'bitmap') {
    status('change kind: cancelled');
    return false;
  }
  const kind = answer === 'palette' ? KIND_PALETTE : KIND_BITMAP;
  const colours = Number($('#convert-colours').value);
  const result = state.model.call('change_kind', state.model.doc, image(), kind, colours);
  status(`change kind: ${statusText(result)}`);
  drawSelected();
  return kind === KIND_PALETTE && result === ICON_OK;
}

function pixelAt(event) {
  const canvas = $('#canvas');
  const rect = canvas.getBoundingClientRect();
  const z = Number(canvas.dataset.zoom);
  const x = Math.floor((event.clientX - rect.left) / z);
  const y = Math.floor((event.clientY - rect.top) / z);
  const info = state.model.info(state.selected);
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

async function pointerDown(event) {
  if (event.button !== 0 || state.selected < 0) return;
  const at = pixelAt(event);
  if (!at) return;
  const [x, y] = at;
  const m = state.model;
  const doc = m.doc;
  switch (state.tool) {
    case 'pencil': {
      const info = m.info(state.selected);
      if (info.kind !== KIND_PALETTE) {
        await editable();
        return;
      }
      const done = m.call('draw_first', doc, image(), x, y, state.value);
      if (done) {
        state.stroke = [x, y];
        $('#canvas').setPointerCapture(event.pointerId);
      }
      drawEditor();
      report('freehand draw', done);
      return;
    }
    case 'fill4':
    case 'fill8':
      if (!(await editable())) return;
      m.call('flood', doc, image(), x, y, state.value, state.tool === 'fill8' ? 1 : 0);
      report('flood', true);
      break;
    case 'replace':
      if (!(await editable())) return;
      m.call('replace_colour', doc, image(), m.pixel(state.selected, x, y), state.value);
      report('replace', true);
      break;
    case 'picker': {
      if (m.info(state.selected).kind !== KIND_PALETTE) {
        status('pick: a kept image has no palette values');
        return;
      }
      const value = m.pixel(state.selected, x, y);
      if (value >= 0) chooseEntry(value);
      else {
        state.value = value;
        drawPalette();
      }
      status(`pick: ${value >= 0 ? 'entry ' + value : 'masked value ' + value}`);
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
  if (!state.stroke) return;
  const at = pixelAt(event);
  if (!at) return;
  const [x, y] = at;
  if (x === state.stroke[0] && y === state.stroke[1]) return;
  for (const [px, py] of line(state.stroke[0], state.stroke[1], x, y))
    state.model.call('draw_more', image(), px, py, state.value);
  state.stroke = [x, y];
  drawEditor();
}

function pointerUp() {
  if (!state.stroke) return;
  state.stroke = null;
  drawSelected();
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
  status(`undo ${Math.min(count, steps)} step${count === 1 ? '' : 's'}: ${statusText(ICON_OK)}`);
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

function save() {
  if (!state.model.doc) {
    status('save: nothing is open');
    return;
  }
  const { status: result, bytes } = state.model.save();
  if (result === ICON_OK) download(new Blob([bytes], { type: 'image/x-icon' }), state.model.name);
  status(`save ${state.model.name}: ${statusText(result)}`);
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
  if (!state.model.doc) state.model.newDocument(1, 'untitled.ico');
}

function numberOf(selector) {
  return Math.trunc(Number($(selector).value));
}

async function action(name) {
  const m = state.model;
  const doc = m.doc;
  if (name === 'save') return save();
  if (name === 'export-png') return exportPng();
  if (name === 'undo') return undo(1);
  if (name === 'new-image') {
    ensureDocument();
    const after = state.selected >= 0 ? image() : 0;
    const done = m.call(
      'new_image',
      m.doc,
      after,
      numberOf('#new-width'),
      numberOf('#new-height'),
      numberOf('#new-colours'),
    );
    if (done) state.selected = after ? state.selected + 1 : m.count() - 1;
    report('add', done, 'refused (a side of 1 to 255, 0 to 256 colours, at most 126 images)');
    return drawAll();
  }
  if (state.selected < 0) return status(`${name}: no image selected`);
  if (name === 'delete') {
    report('delete', m.call('delete', doc, image()));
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
  if (!(await editable())) return;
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

async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const result = await state.model.open(bytes, file.name);
  if (result !== ICON_OK) {
    status(`${file.name}: ${statusText(result)}; the open document is unchanged`);
    return;
  }
  state.selected = -1;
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
  for (const button of document.querySelectorAll('[data-tool]'))
    button.addEventListener('click', () => {
      state.tool = button.dataset.tool;
      for (const other of document.querySelectorAll('[data-tool]'))
        other.classList.toggle('on', other === button);
    });
  for (const button of document.querySelectorAll('[data-action]'))
    button.addEventListener('click', () => action(button.dataset.action));
  $('#transparent').addEventListener('click', () => {
    if (state.selected < 0) return;
    state.value = state.model.transparent(state.selected);
    drawPalette();
  });
  $('#colour').addEventListener('change', changeColour);
  const canvas = $('#canvas');
  canvas.addEventListener('pointerdown', pointerDown);
  canvas.addEventListener('pointermove', pointerMove);
  canvas.addEventListener('pointerup', pointerUp);
  canvas.addEventListener('pointercancel', pointerUp);
  const zoom = $('#zoom');
  for (const z of [1, 2, 3, 4, 6, 8, 12, 16, 24, 32]) zoom.append(new Option(`${z}x`, String(z)));
  zoom.addEventListener('change', () => {
    state.zoom = Number(zoom.value);
    drawEditor();
  });
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    const key = event.key.toLowerCase();
    if (key === 'z') {
      event.preventDefault();
      // Not under the kind question: its answer changes the image it asked
      // about, which an undo may have replaced or taken away.
      if (!$('#convert').open) undo(1);
    } else if (key === 's') {
      event.preventDefault();
      save();
    }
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
  status('ready: open an icon or cursor file, or make a new image');
}

start();
