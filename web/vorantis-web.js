// The web front door: an 80x25 DOS screen in the page, on a WebSocket to the page's own host
// and port (websockify in front of the telnet front door), with Debian's xterm.js as the screen.
'use strict';

// Debian ships xterm.js as CommonJS modules (node-xterm), linked here as xterm/. The browser has
// no require(), so the modules are fetched, following each literal require("./..."), and then
// run in Node's way: a module's exports are cached before it runs, which is what a cycle
// (Buffer and BufferLine) needs.
async function loadCommonJs(base, entry) {
  const sources = new Map();
  const resolve = (from, name) => new URL(name + '.js', from).href;
  async function fetchTree(url) {
    if (sources.has(url)) return;
    sources.set(url, null);
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
    const text = await response.text();
    sources.set(url, text);
    const needed = [...text.matchAll(/\brequire\("(\.[^"]+)"\)/g)].map(m => resolve(url, m[1]));
    await Promise.all(needed.map(fetchTree));
  }
  const modules = new Map();
  function load(url) {
    if (modules.has(url)) return modules.get(url).exports;
    const module = {exports: {}};
    modules.set(url, module);
    const run = new Function('exports', 'require', 'module', sources.get(url) + '\n//# sourceURL=' + url);
    run(module.exports, name => load(resolve(url, name)), module);
    return module.exports;
  }
  const root = new URL(base, document.baseURI).href;
  const url = resolve(root, entry);
  await fetchTree(url);
  return {main: load(url), module: name => load(resolve(root, name))};
}

// The 16 colours of a CGA/VGA text screen.
const DOS_COLOURS = {
  foreground: '#aaaaaa', background: '#000000', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};

// Two things a DOS screen does that xterm.js does not, and that screens are drawn for: ESC[2J
// also puts the cursor at the top left, and writing the 80th column wraps at once (so 80
// characters and CR LF leave an empty row; on the last row the screen scrolls). Both are
// xterm.js's own handlers, called first, on this terminal's input handler (xterm.js 3.8 as
// Debian ships it; another version without one draws as xterm.js does).
function actLikeADosScreen(term) {
  const handler = term._core && term._core._inputHandler;
  if (!handler || !handler.eraseInDisplay || !handler.print) return;
  const {eraseInDisplay, print} = handler;
  handler.eraseInDisplay = function (params) {
    eraseInDisplay.call(this, params);
    if (params[0] === 2) this.cursorPosition([1, 1]);
  };
  handler.print = function (data, start, end) {
    print.call(this, data, start, end);
    if (this._terminal.buffer.x >= this._terminal.cols && this._terminal.wraparoundMode) {
      this._terminal.buffer.x = 0;
      this.lineFeed();
    }
  };
}

// What the page tells the caller; `line` (also on <body data-line>) is connecting, loading,
// open, closed (the far end hung up), dropped (the connection was lost) or broken (no terminal).
function show(line, message) {
  document.body.dataset.line = line;
  document.getElementById('status').textContent = message;
}

async function call() {
  let xterm;
  let fontNote = '';
  try {
    show('loading', 'Loading the terminal\u2026');
    if (!(await document.fonts.load('16px "VORANTIS DOS"')).length) {
      fontNote = ' (DejaVu Sans Mono, from the Debian package fonts-dejavu-core, is missing beside ' +
        'this page: the screen is drawn in another font.)';
    }
    xterm = await loadCommonJs('xterm/', 'public/Terminal');
  } catch (error) {
    show('broken', 'The terminal could not be loaded (xterm.js from the Debian package node-xterm, ' +
      'linked as xterm/ beside this page): ' + error.message);
    return;
  }
  // A DOS screen's "default" is light grey on black, so bold on it is bright white: the
  // defaults become those palette colours before the first cell is made.
  xterm.module('Buffer').DEFAULT_ATTR = (0 << 18) | (7 << 9) | 0;
  const term = new xterm.main.Terminal({
    cols: 80, rows: 25, scrollback: 0,
    fontFamily: '"VORANTIS DOS", monospace', fontSize: 16, lineHeight: 1, letterSpacing: 0,
    fontWeightBold: 'normal', drawBoldTextInBrightColors: true, theme: DOS_COLOURS,
  });
  actLikeADosScreen(term);
  term.open(document.getElementById('screen'));
  term.focus();
  window.vorantis = {term};

  const telnet = new TelnetCaller();
  const here = new URL('.', location.href);
  here.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(here.href, ['binary']);
  socket.binaryType = 'arraybuffer';
  let opened = false;
  show('connecting', 'Calling the board\u2026');
  socket.onopen = () => {
    opened = true;
    show('open', 'Connected.' + fontNote);
  };
  socket.onmessage = event => {
    const {text, answer} = telnet.receive(new Uint8Array(event.data));
    if (answer.length) socket.send(answer);
    if (text) term.write(text);
  };
  term.on('data', data => {
    if (socket.readyState === WebSocket.OPEN) socket.send(telnet.send(data));
  });
  // websockify does not always close cleanly when the board hangs up, so only a close frame
  // from the far end counts as a hang-up; a connection lost without one is a dropped line.
  // Either way the page stays as it is: no redial on its own.
  socket.onclose = event => {
    if (!opened) show('dropped', 'The board could not be reached. Reload the page to call again.');
    else if (event.code === 1000 || event.code === 1005) show('closed', 'The board hung up. Reload the page to call again.');
    else show('dropped', 'The line dropped (connection lost). Reload the page to call again.');
  };
}

call().catch(error => show('broken', 'The page failed: ' + error.message));
