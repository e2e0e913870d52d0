// The three functions through which the WebAssembly program reaches its
// standard input and output. Whoever starts the program puts them on the
// module object: web/node_streams.js for Node.js, web/unpack.js for the page
// (with the streams of web/transcript.js and web/keep.js). The program calls
// them from its platform layer (src/platform/web_streams.cc), through the
// page's runtime (web/runtime.js) in the page; nothing else in it touches a
// descriptor.
//
// Every pointer is a byte offset into the module's memory (HEAPU8) and is
// valid only during the call. Descriptors are the program's own: 0 is
// standard input, 1 standard output.

/**
 * Whether descriptor `fd` is a regular (disk) file rather than a terminal or
 * a pipe: in a file's input a form feed counts as a blank between answers.
 * @param {number} fd
 * @return {boolean}
 */
Module.vdIsRegularFile = function (fd) {};

/**
 * Reads from descriptor `fd` into `size` bytes at `pointer` (at most 65536).
 * Returns the number of bytes placed (1 to `size`), 0 at the end of the
 * input, or a negative number when the read failed. A terminal returns at
 * most one line, its line end included; a line longer than `size` comes in
 * several reads. The return value may be a Promise of that number: the
 * program then waits, its stack put aside (Asyncify), until it settles; in
 * the page, a promise that fails ends the run, whose status then fails too.
 * @param {number} fd
 * @param {number} pointer
 * @param {number} size
 * @return {number|!Promise<number>}
 */
Module.vdRead = function (fd, pointer, size) {};

/**
 * Writes the `size` bytes at `pointer` (1 to 65536) to descriptor `fd`.
 * Returns the number of bytes written, 1 to `size` (the program writes the
 * rest again), or 0 or a negative number when the write failed, which ends
 * the run with its diagnostic. Never a Promise.
 * @param {number} fd
 * @param {number} pointer
 * @param {number} size
 * @return {number}
 */
Module.vdWrite = function (fd, pointer, size) {};
