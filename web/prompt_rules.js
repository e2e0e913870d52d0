// What the page takes the program's prompts and waits to be: the run of
// blank lines that clears the screen, the lines that leave the program
// waiting at the same prompt, the prompt that is itself a button answering
// the one number it holds, and the pause after a refused save. build_page.js
// writes this module into web/transcript.js, and the browser tests play the
// fixtures by the same rules (web/play.js).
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
};
