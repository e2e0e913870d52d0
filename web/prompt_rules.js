// What the page takes the program's prompts and waits to be: the run of
// blank lines that clears the screen, the lines that leave the program
// waiting at the same prompt, the prompt that is itself a button answering
// the one number it holds, and the pause after a refused save; and how the
// lines a player sends reach the program and are kept. build_page.js writes
// this module into web/transcript.js and web/keep.js, and the browser tests
// play the fixtures by the same rules (web/play.js).
'use strict';

// The number a prompt answers as a button of its own: the one number it
// holds, or null.
function numberOf(prompt) {
  const numbers = prompt.match(/\d+/g);
  return numbers !== null && numbers.length === 1 ? numbers[0] : null;
}

module.exports = {
  // Blank lines that scroll a 25-row screen away: a screen clear.
  CLEAR: 24,
  // A line the program skips while it waits for a number: it waits on at
  // the same prompt.
  BLANK: /^[ \t]*\n?$/,
  // The prompt the program waits at: what it wrote after its last line end.
  promptOf: (text) => text.slice(text.lastIndexOf('\n') + 1),
  // A prompt's words, without its colon and the blanks after it.
  wordsOf: (prompt) => prompt.replace(/:?\s*$/, ''),
  numberOf,
  // Whether a wait with `choices` numbered lines on its screen is the pause
  // after a refused save: no choice, no number in its prompt, and a prompt
  // of words with no colon at their end.
  isPause: (prompt, choices) => choices === 0 && numberOf(prompt) === null && prompt.trim() !== '' && !/:\s*$/.test(prompt),
  // One read of the program's: the first of `queue`'s lines (byte arrays)
  // put in its memory at `pointer`, at most `size` bytes of it, the rest
  // left first in the queue for the next read. The count put, or null at the
  // end of input (a null first, or nothing left), which is taken off.
  feed(queue, pointer, size, module) {
    const item = queue.shift();
    if (item === undefined || item === null) return null;
    const count = Math.min(size, item.length);
    module.HEAPU8.set(item.subarray(0, count), pointer);
    if (count < item.length) queue.unshift(item.subarray(count));
    return count;
  },
  // `text` added to the answers in `lines`: a line ended by Ctrl-D, with no
  // line end, goes with the next.
  join(lines, text) {
    const last = lines.length - 1;
    if (last >= 0 && !lines[last].endsWith('\n')) lines[last] += text;
    else if (text !== '') lines.push(text);
  },
};
