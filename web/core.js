// The editor page's shared state and helpers. Every script of the page is a
// classic script, not a module: a page opened from disk (a double click on
// index.html) runs classic scripts, where browsers refuse module scripts.
// Each script adds what it offers to one object, iconEditor, and calls what
// the others offer through it when it runs (never while the scripts load),
// so the order of the script elements matters only for the first and last.
//
// Texts from files and from the library are always set as text, never as
// markup.
(function (editor) {
  'use strict';

  const $ = (selector) => document.querySelector(selector);
  const ICON_OK = 0;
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

  // ---- the status line ----

  // Every result shows here; data-count counts them, so that a caller (and
  // a test) can wait for the next one.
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

  // ---- the selected image ----

  function image() {
    return state.model.image(state.selected);
  }

  function isRgba() {
    return state.selected >= 0 && state.model.info(state.selected).kind === editor.KIND_RGBA;
  }

  // What the tools draw into the selected image: a palette value, or a colour.
  function drawValue() {
    return isRgba() ? state.rgba | 0 : state.value;
  }

  function hex6(colour) {
    return '#' + ((colour >>> 0) & 0xffffff).toString(16).padStart(6, '0');
  }

  function numberOf(selector) {
    return Math.trunc(Number($(selector).value));
  }

  function putPicture(canvas, picture) {
    canvas.width = picture.width;
    canvas.height = picture.height;
    if (picture.width === 0 || picture.height === 0) return;
    canvas
      .getContext('2d')
      .putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
  }

  Object.assign(editor, {
    $,
    ICON_OK,
    state,
    status,
    statusText,
    report,
    noteSaved,
    checkSavedPoint,
    unsaved,
    image,
    isRgba,
    drawValue,
    hex6,
    numberOf,
    putPicture,
  });
})((self.iconEditor = self.iconEditor || {}));
