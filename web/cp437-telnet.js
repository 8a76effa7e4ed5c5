// The caller's side of the door's telnet line: what a telnet client and a DOS screen do with the
// bytes, for a terminal that only takes and gives text. The door speaks telnet on its front
// door, so one door directory serves telnet and web callers alike.
//
// In: telnet commands are taken out and every option the door offers or asks for is refused
// (answers go back on the line), IAC IAC is one 0xFF, and each byte becomes its CP437 glyph;
// the control bytes a caller's ANSI terminal acts on (NUL, BEL, BS, HT, LF, VT, FF, CR, ESC) stay
// controls, as on the door's utf8 lines. Out: each character the caller types as its CP437 byte
// (characters without one are dropped), 0xFF doubled, CR as CR NUL as telnet asks.
'use strict';

// CP437 glyphs of the bytes 0x00-0xFF (0x00 is a blank).
const CP437 =
  ' \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C' +
  '\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC' +
  ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\u2302' +
  '\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5' +
  '\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192' +
  '\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB' +
  '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510' +
  '\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567' +
  '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590\u2580' +
  '\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5\u2229' +
  '\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0';

const ACTS_AS_CONTROL = new Set([0, 7, 8, 9, 10, 11, 12, 13, 27]);

// Glyph to byte, for what the caller types: the glyphs, and the control characters as themselves.
const CP437_BYTE = new Map();
for (let b = 0; b < 256; b++) CP437_BYTE.set(CP437[b], b);
for (let b = 0; b < 32; b++) CP437_BYTE.set(String.fromCharCode(b), b);
CP437_BYTE.set('\x7F', 0x7F);

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

class TelnetCaller {
  constructor() {
    this.state = 'data';  // data, iac, option (after WILL/WONT/DO/DONT), sb, sbIac
    this.verb = 0;
  }

  // Takes bytes from the line; returns the text to show and the bytes to answer with.
  receive(bytes) {
    let text = '';
    const answer = [];
    for (const b of bytes) {
      switch (this.state) {
        case 'data':
          if (b === IAC) this.state = 'iac';
          else text += ACTS_AS_CONTROL.has(b) ? String.fromCharCode(b) : CP437[b];
          break;
        case 'iac':
          if (b === IAC) {
            text += CP437[IAC];
            this.state = 'data';
          } else if (b >= WILL && b <= DONT) {
            this.verb = b;
            this.state = 'option';
          } else {
            this.state = b === SB ? 'sb' : 'data';  // any other command means nothing here
          }
          break;
        case 'option':
          // Refusing is always allowed; agreeing to a refusal needs no answer.
          if (this.verb === DO) answer.push(IAC, WONT, b);
          else if (this.verb === WILL) answer.push(IAC, DONT, b);
          this.state = 'data';
          break;
        case 'sb':  // a subnegotiation for an option never agreed to: dropped up to IAC SE
          if (b === IAC) this.state = 'sbIac';
          break;
        case 'sbIac':
          this.state = b === SE ? 'data' : 'sb';
          break;
      }
    }
    return {text, answer: Uint8Array.from(answer)};
  }

  // The caller's typing as bytes for the line.
  send(text) {
    const bytes = [];
    for (const ch of text) {
      const b = CP437_BYTE.get(ch);
      if (b === undefined) continue;
      bytes.push(b);
      if (b === IAC) bytes.push(IAC);
      else if (b === 13) bytes.push(0);
    }
    return Uint8Array.from(bytes);
  }
}

if (typeof module !== 'undefined') module.exports = {TelnetCaller, CP437};
