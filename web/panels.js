// The panels beside the canvas: the image list, the palette and the colour
// the tools draw, and the history; the redraws after a change, and the
// panels' folding.
(function (editor) {
  'use strict';

  const {
    $, state, KIND_PALETTE, status, report, checkSavedPoint, unsaved, image, isRgba, hex6,
    putPicture,
  } = editor;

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
    // The short caption of the narrow layout's strip; the whole label is
    // the item's tooltip there.
    const caption = document.createElement('span');
    caption.className = 'caption';
    caption.textContent = `${place}: ${info.width}x${info.height}`;
    item.title = label.textContent;
    item.append(canvas, label, caption);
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
        item.addEventListener('click', () => editor.undo(place + 1));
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
          item.addEventListener('click', () => editor.redo(place + 1));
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
    editor.clipSelection();
    $('#docname').textContent = state.model.doc ? state.model.name : '';
    drawList();
    editor.drawEditor();
    drawPalette();
    drawHistory();
  }

  // After an edit of the selected image only.
  function drawSelected() {
    editor.clipSelection();
    redrawThumbnail(state.selected);
    editor.drawEditor();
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
    editor.drawEditor();
    drawPalette();
  }

  function chooseEntry(index) {
    state.value = index;
    state.chosen = index;
    drawPalette();
  }

  // ---- the colour ----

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

  // The panels' headings fold them away and back; the canvas's fit follows
  // the room that leaves it.
  function wirePanels() {
    for (const button of document.querySelectorAll('button.fold')) {
      button.addEventListener('click', () => {
        const open = button.getAttribute('aria-expanded') !== 'true';
        button.setAttribute('aria-expanded', String(open));
        document.getElementById(button.getAttribute('aria-controls')).hidden = !open;
      });
    }
  }

  // The new-image panel lies under the image list in a wide window and at
  // the foot of the column beside the canvas in a narrow one, where the list
  // is a strip of thumbnails (the width is style.css's).
  const NARROW = matchMedia('(max-width: 1000px)');

  function placePanels() {
    const panel = document.getElementById('add-panel');
    if (NARROW.matches) document.getElementById('side').append(panel);
    else document.getElementById('list').append(panel);
  }

  NARROW.addEventListener('change', placePanels);
  placePanels();

  Object.assign(editor, {
    wirePanels, drawAll, drawSelected, drawHistory, drawPalette, drawColour, readColour,
    changeColour, chooseEntry,
  });
})((self.iconEditor = self.iconEditor || {}));
