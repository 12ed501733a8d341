// Animated cursors (.ani) in the page: the file's frames listed, the
// animation played at the file's rates, and one frame at a time edited in
// the editor as an icon or cursor file of its own. "Save animation" writes
// the file back: every frame that was not edited keeps the bytes it came
// with, byte for byte (the library's writer holds them), an edited one is
// the editor's saved file. The animation itself lives in the library
// (web/animation_web.c); this script keeps only pictures to play.
(function (editor) {
  'use strict';

  const OK = 0;
  const ERR_FORMAT = 4;
  const ERR_MEMORY = 5;
  // The shortest time a step is shown, so that steps of 0 jiffies still draw.
  const SHORTEST_STEP_MS = 10;

  const ani = {
    pointer: 0, // the library's IconAnimation, or 0
    name: '',
    frames: [], // per frame: {status, picture: {width, height, rgba} | null}
    steps: [], // per step: {frame, jiffies}
    editing: -1, // the frame open in the editor
    edited: new Set(), // frames given back from the editor since the file was opened or saved
    timer: 0,
    step: 0,
  };

  function model() {
    return editor.state.model;
  }

  function call(name, ...args) {
    return model().call(name, ...args);
  }

  function statusText(status) {
    // The library's text for ICON_ERR_FORMAT speaks of icon files.
    return status === ERR_FORMAT ? 'damaged, or not an animated cursor' : model().statusText(status);
  }

  function isAnimation(bytes) {
    const at = (offset, text) => [...text].every((c, i) => bytes[offset + i] === c.charCodeAt(0));
    return bytes.length >= 12 && at(0, 'RIFF') && at(8, 'ACON');
  }

  // ---- the library's animation ----

  function load(bytes) {
    return model().withHeap(bytes.length, (p) => {
      if (!p) return { pointer: 0, status: ERR_MEMORY };
      model().m.HEAPU8.set(bytes, p);
      return model().withHeap(4, (s) => {
        if (!s) return { pointer: 0, status: ERR_MEMORY };
        const pointer = call('ani_load', p, bytes.length, s);
        return { pointer, status: model().words()[s >> 2] };
      });
    });
  }

  function frameBytes(frame) {
    const pointer = call('ani_frame_bytes', ani.pointer, frame);
    const size = call('ani_frame_size', ani.pointer, frame) >>> 0;
    return model().m.HEAPU8.slice(pointer, pointer + size);
  }

  // The picture of a frame: its largest image, rendered by the library (its
  // PNG images decoded by the browser first).
  async function framePicture(frame) {
    const doc = call('ani_frame_document', ani.pointer, frame);
    const count = doc ? call('doc_count', doc) : 0;
    let best = 0;
    let area = 0;
    for (let i = 0; i < count; ++i) {
      const image = call('doc_image', doc, i);
      const a = call('image_width', image) * call('image_height', image);
      if (call('image_kind', image) === 2) {
        const pointer = call('image_kept_bytes', image);
        const size = call('image_kept_size', image) >>> 0;
        await model().pngs.decode(model().m.HEAPU8.slice(pointer, pointer + size));
      }
      if (a > area) (best = image), (area = a);
    }
    if (!best) return null;
    const width = call('image_width', best);
    const height = call('image_height', best);
    return model().withHeap(area * 4, (p) => {
      if (!p) return null;
      model().m.HEAPU8.fill(0, p, p + area * 4);
      const status = call('image_render', best, p);
      if (status !== OK && status !== 3) return null;
      return { width, height, rgba: new Uint8ClampedArray(model().m.HEAPU8.slice(p, p + area * 4)) };
    });
  }

  // The name the editor gives a frame (and the regular Save downloads it as).
  function frameName(frame) {
    const base = ani.name.replace(/\.[^.]*$/, '');
    const doc = call('ani_frame_document', ani.pointer, frame);
    const cursor = doc && call('doc_res_type', doc) === 2;
    return `${base}-frame-${frame}.${cursor ? 'cur' : 'ico'}`;
  }

  // Whether the editor holds the frame with changes it has not given back.
  function frameChanged() {
    if (ani.editing < 0 || !model().doc || model().name !== frameName(ani.editing)) return false;
    const { top, valid } = editor.state.saved;
    return !valid || model().top() !== top;
  }

  // Gives the edited frame back to the animation: the editor's file becomes
  // the frame's bytes. True when done (or nothing to give).
  async function commitFrame() {
    if (!frameChanged()) return true;
    const frame = ani.editing;
    const { status: saved, bytes } = await model().save();
    if (saved !== OK) {
      editor.status(`frame ${frame}: ${model().statusText(saved)}; kept in the editor`);
      return false;
    }
    const status = model().withHeap(bytes.length, (p) => {
      if (!p) return ERR_MEMORY;
      model().m.HEAPU8.set(bytes, p);
      return call('ani_set_frame', ani.pointer, frame, p, bytes.length);
    });
    if (status !== OK) {
      editor.status(`frame ${frame}: ${model().statusText(status)}; kept in the editor`);
      return false;
    }
    ani.frames[frame] = { status: OK, picture: await framePicture(frame) };
    ani.edited.add(frame);
    editor.noteSaved();
    drawFrames();
    return true;
  }

  // ---- the panel ----

  function $(selector) {
    return document.querySelector(selector);
  }

  function panel() {
    let box = $('#animation');
    if (box) return box;
    box = document.createElement('div');
    box.id = 'animation';
    box.hidden = true;
    const heading = document.createElement('h2');
    heading.textContent = 'Animation';
    const name = document.createElement('p');
    name.id = 'ani-name';
    const player = document.createElement('canvas');
    player.id = 'ani-player';
    player.dataset.step = '-1';
    const buttons = document.createElement('div');
    buttons.className = 'form';
    for (const [what, label] of [
      ['play', 'Play'],
      ['save', 'Save animation'],
    ]) {
      const button = document.createElement('button');
      button.dataset.ani = what;
      button.textContent = label;
      button.addEventListener('click', () => (what === 'play' ? togglePlay() : saveAnimation()));
      buttons.append(button);
    }
    const frames = document.createElement('div');
    frames.id = 'ani-frames';
    box.append(heading, name, player, buttons, frames);
    const list = $('#list');
    list.insertBefore(box, list.firstChild);
    // When the editor opens another file, the animation is left.
    new MutationObserver(() => {
      if (ani.pointer && ani.editing >= 0 && $('#docname').textContent !== frameName(ani.editing))
        close();
    }).observe($('#docname'), { childList: true, characterData: true, subtree: true });
    return box;
  }

  function putPicture(canvas, picture) {
    if (!picture) {
      canvas.width = 1;
      canvas.height = 1;
      return;
    }
    canvas.width = picture.width;
    canvas.height = picture.height;
    canvas.getContext('2d').putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
  }

  function drawFrames() {
    const box = $('#ani-frames');
    box.replaceChildren();
    ani.frames.forEach((frame, f) => {
      const button = document.createElement('button');
      button.dataset.frame = String(f);
      button.title = `Edit frame ${f}`;
      if (f === ani.editing) button.setAttribute('aria-pressed', 'true');
      const canvas = document.createElement('canvas');
      putPicture(canvas, frame.picture);
      const label = document.createElement('span');
      label.textContent = frame.status === OK ? `frame ${f}` : `frame ${f}: ${model().statusText(frame.status)}`;
      button.append(canvas, label);
      button.addEventListener('click', () => editFrame(f));
      box.append(button);
    });
    const edited = ani.edited.size ? `, edited: ${[...ani.edited].sort((a, b) => a - b).join(', ')}` : '';
    $('#ani-name').textContent = `${ani.name}: ${ani.frames.length} frames, ${ani.steps.length} steps${edited}`;
  }

  function showStep(step) {
    const player = $('#ani-player');
    putPicture(player, ani.frames[ani.steps[step].frame].picture);
    player.dataset.step = String(step);
    player.dataset.frame = String(ani.steps[step].frame);
  }

  function stop() {
    clearTimeout(ani.timer);
    ani.timer = 0;
    const button = $('[data-ani=play]');
    if (button) button.textContent = 'Play';
  }

  function togglePlay() {
    if (ani.timer) {
      stop();
      editor.status(`${ani.name}: stopped at step ${ani.step}`);
      return;
    }
    $('[data-ani=play]').textContent = 'Stop';
    const next = () => {
      showStep(ani.step);
      const ms = Math.round((ani.steps[ani.step].jiffies * 1000) / 60);
      ani.step = (ani.step + 1) % ani.steps.length;
      ani.timer = setTimeout(next, Math.max(ms, SHORTEST_STEP_MS));
    };
    next();
    editor.status(`${ani.name}: playing`);
  }

  // Opens a frame's image in the editor, as a document with nothing to save
  // yet; its status (the editor keeps what it had unless OK).
  async function openFrame(frame) {
    const status = await model().open(frameBytes(frame), frameName(frame));
    if (status !== OK) return status;
    ani.editing = frame;
    editor.state.selected = -1;
    editor.state.selection = null;
    editor.noteSaved();
    editor.drawAll();
    return status;
  }

  async function editFrame(frame) {
    if (!ani.pointer) return;
    if (!(await commitFrame())) return;
    const status = await openFrame(frame);
    if (status !== OK) {
      editor.status(`frame ${frame}: ${model().statusText(status)}; not opened`);
      return;
    }
    drawFrames();
    editor.status(`${ani.name}: editing frame ${frame}`);
  }

  function close() {
    stop();
    if (ani.pointer) call('ani_free', ani.pointer);
    ani.pointer = 0;
    ani.editing = -1;
    ani.frames = [];
    ani.steps = [];
    ani.edited = new Set();
    const box = $('#animation');
    if (box) box.hidden = true;
  }

  async function saveAnimation() {
    if (!ani.pointer) return;
    if (!(await commitFrame())) return;
    const result = model().withHeap(8, (out) => {
      if (!out) return { status: ERR_MEMORY, bytes: null };
      const status = call('ani_save', ani.pointer, out, out + 4);
      const words = model().words();
      const data = words[out >> 2] >>> 0;
      const size = words[(out >> 2) + 1] >>> 0;
      const bytes = status === OK ? model().m.HEAPU8.slice(data, data + size) : null;
      call('bytes_free', data);
      return { status, bytes };
    });
    if (result.status === OK) {
      editor.download(new Blob([result.bytes], { type: 'application/x-navi-animation' }), ani.name);
      ani.edited = new Set();
      drawFrames();
    }
    editor.status(`save ${ani.name}: ${model().statusText(result.status)}`);
  }

  async function open(bytes, name) {
    const { pointer, status } = load(bytes);
    if (!pointer) {
      editor.status(`${name}: ${statusText(status)}; the open document is unchanged`);
      return;
    }
    close();
    panel().hidden = false;
    ani.pointer = pointer;
    ani.name = name;
    const frames = call('ani_frame_count', pointer);
    const steps = call('ani_step_count', pointer);
    for (let s = 0; s < steps; ++s)
      ani.steps.push({ frame: call('ani_step_frame', pointer, s), jiffies: call('ani_step_jiffies', pointer, s) });
    for (let f = 0; f < frames; ++f) {
      const frameStatus = call('ani_frame_status', pointer, f);
      ani.frames.push({ status: frameStatus, picture: frameStatus === OK ? await framePicture(f) : null });
    }
    ani.step = 0;
    showStep(0);
    const first = ani.frames.findIndex((f) => f.status === OK);
    if (first >= 0) await openFrame(first);
    drawFrames();
    const damaged = ani.frames
      .map((f, i) => (f.status === OK ? '' : `frame ${i}: ${model().statusText(f.status)}`))
      .filter(Boolean);
    const extra = damaged.length ? `; ${damaged.join(', ')}` : '';
    editor.status(`${name}: ${model().statusText(OK)}, ${frames} frames, ${steps} steps${extra}`);
  }

  editor.addOpener({ sniff: (bytes) => isAnimation(bytes), open });
})((self.iconEditor = self.iconEditor || {}));
