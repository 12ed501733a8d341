// The page's controls wired to the editor: the actions of the buttons, the
// keys, and the start, which loads the library and enables the controls once
// it is ready (until then they are disabled, and where the library cannot be
// loaded the page says why).
(function (editor) {
  'use strict';

  const { $, state, status, report, unsaved, image, numberOf, loadModel } = editor;

  // ---- actions ----

  async function action(name) {
    const m = state.model;
    const doc = m.doc;
    if (name === 'save') return editor.save();
    if (name === 'export-png') return editor.exportPng();
    if (name === 'undo') return editor.undo(1);
    if (name === 'redo') return editor.redo(1);
    if (name === 'zoom-in') return editor.stepZoom(1);
    if (name === 'zoom-out') return editor.stepZoom(-1);
    if (name === 'zoom-fit') return editor.setZoom(0);
    if (name === 'new-image') {
      editor.ensureDocument();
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
      return editor.drawAll();
    }
    if (state.selected < 0) return status(`${name}: no image selected`);
    if (name === 'copy') return editor.copy();
    if (name === 'cut') return editor.cut();
    if (name === 'paste') return editor.paste(false);
    if (name === 'paste-new') return editor.paste(true);
    if (name === 'select-none') {
      state.selection = null;
      editor.drawEditor();
      return status('select: none');
    }
    if (name === 'delete') {
      report('delete', m.call('delete', doc, image()));
      state.selection = null;
      return editor.drawAll();
    }
    if (name === 'duplicate') {
      const done = m.call('duplicate', doc, image());
      if (done) state.selected += 1;
      report('duplicate', done, 'refused (at most 126 images)');
      return editor.drawAll();
    }
    if (!(await editor.editable())) return;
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
      return editor.drawAll();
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
    editor.drawSelected();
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
      editor.save();
      return;
    }
    if (inField(event.target)) return;
    // Text selected on the page is the browser's to copy.
    if (command && (key === 'c' || key === 'x') && String(window.getSelection() ?? '') !== '') return;
    if (command && !event.altKey) {
      if (key === 'z' && !event.shiftKey) editor.undo(1);
      else if ((key === 'z' && event.shiftKey) || key === 'y') editor.redo(1);
      else if (key === 'c') editor.copy();
      else if (key === 'x') editor.cut();
      else if (key === 'v') editor.paste(event.shiftKey);
      else if (key === '=' || key === '+') editor.stepZoom(1);
      else if (key === '-') editor.stepZoom(-1);
      else if (key === '0') editor.setZoom(0);
      else return;
      event.preventDefault();
      return;
    }
    if (event.altKey || event.metaKey || event.ctrlKey) return;
    if (key === '+' || key === '=') editor.stepZoom(1);
    else if (key === '-') editor.stepZoom(-1);
    else if (key === '0') editor.setZoom(0);
    else if (key === 'escape') {
      state.selection = null;
      state.drag = null;
      if (state.selected >= 0) editor.drawEditor();
    } else {
      const tool = Object.keys(TOOL_KEYS).find((t) => TOOL_KEYS[t].toLowerCase() === key);
      if (!tool) return;
      editor.chooseTool(tool);
    }
    event.preventDefault();
  }

  // ---- wiring ----

  function wire() {
    editor.wirePanels();
    $('#open').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) editor.openFile(file);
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
      if (file) editor.openFile(file);
    });
    for (const button of document.querySelectorAll('[data-tool]')) {
      const key = TOOL_KEYS[button.dataset.tool];
      if (key) {
        button.setAttribute('aria-keyshortcuts', key);
        button.title = `${button.title || button.textContent} (${key})`;
      }
      button.addEventListener('click', () => editor.chooseTool(button.dataset.tool));
    }
    for (const button of document.querySelectorAll('[data-action]'))
      button.addEventListener('click', () => action(button.dataset.action));
    $('#transparent').addEventListener('click', () => {
      if (state.selected < 0) return;
      state.value = state.model.transparent(state.selected);
      editor.drawPalette();
    });
    $('#colour').addEventListener('change', editor.changeColour);
    $('#rgba-colour').addEventListener('input', editor.readColour);
    $('#alpha').addEventListener('input', editor.readColour);
    editor.drawColour();
    const canvas = $('#canvas');
    canvas.addEventListener('pointerdown', editor.pointerDown);
    canvas.addEventListener('pointermove', editor.pointerMove);
    canvas.addEventListener('pointerup', editor.pointerUp);
    canvas.addEventListener('pointercancel', editor.pointerUp);
    const zoom = $('#zoom');
    for (const z of editor.ZOOMS) zoom.append(new Option(`${z}x`, String(z)));
    zoom.addEventListener('change', () => editor.setZoom(Number(zoom.value)));
    $('#viewport').addEventListener(
      'wheel',
      (event) => {
        if (!(event.ctrlKey || event.metaKey) || state.selected < 0) return;
        event.preventDefault();
        editor.stepZoom(event.deltaY < 0 ? 1 : -1);
      },
      { passive: false },
    );
    // The fit follows the space the window leaves the canvas.
    new ResizeObserver(() => {
      if (state.zoom === 0 && state.selected >= 0) editor.drawEditor();
    }).observe($('#viewport'));
    document.addEventListener('keydown', keyDown);
    window.addEventListener('beforeunload', (event) => {
      if (!unsaved()) return;
      event.preventDefault();
      event.returnValue = '';
    });
  }

  // What the page says when the library cannot be loaded: the reason, and
  // for a page opened from disk what works where a browser refuses it there.
  function refused(why) {
    document.body.classList.remove('loading');
    document.body.classList.add('failed');
    const fromDisk = location.protocol === 'file:'
      ? ' This browser may refuse it in a page opened from disk: serve the folder (for example with python3 -m http.server in it) and open the page from there.'
      : '';
    status(`the library could not be loaded: ${why}.${fromDisk}`);
  }

  // The library comes with the page (its WebAssembly inside iconlib.js);
  // until it is ready every control stays disabled.
  async function start() {
    // The scripts run: the note for a browser that runs none goes.
    $('#no-script')?.remove();
    try {
      state.model = await loadModel();
    } catch (error) {
      refused(error?.message ?? String(error));
      return;
    }
    wire();
    editor.drawEditor();
    $('#controls').disabled = false;
    document.body.classList.remove('loading');
    status('ready: open an icon or cursor file, or make a new image');
  }

  start();
})((self.iconEditor = self.iconEditor || {}));
