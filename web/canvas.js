// The canvas area: the selected image at its zoom over a checkerboard, and
// above it the overlay (the pixel grid, a cursor's hotspot, the selection
// and a shape being dragged); the zoom and its controls.
(function (editor) {
  'use strict';

  const { $, state } = editor;

  const ZOOMS = [1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64];
  const MAX_ZOOM = ZOOMS[ZOOMS.length - 1];
  const GRID_FROM_ZOOM = 4; // the pixel grid shows from this zoom on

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
      for (const [x, y] of editor.shapePoints(state.tool, from, to)) g.fillRect(x * z, y * z, z, z);
    }
    const box = state.drag && state.tool === 'select' ? editor.boxOf(state.drag.from, state.drag.to) : state.selection;
    if (box) {
      g.setLineDash([4, 3]);
      outline(g, box.x * z, box.y * z, box.w * z, box.h * z);
      g.setLineDash([]);
    }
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

  Object.assign(editor, { ZOOMS, drawEditor, drawOverlay, setZoom, stepZoom });
})((self.iconEditor = self.iconEditor || {}));
