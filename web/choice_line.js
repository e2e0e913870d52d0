// What makes a line of the program's output one of its numbered choices:
// its number (a full stop after it or not), a space, then its words. The
// page makes each such line a button that answers its number (build_page.js
// writes this pattern into web/transcript.js), and build_page.js and the
// browser tests find a screen's choices by it.
'use strict';

module.exports = /^\s*(\d+)\.? +\S/;
