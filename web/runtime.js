// The page's own runtime of its program, in place of the one the compiler
// writes: what the WebAssembly imports (its streams, C++ exceptions thrown
// through JavaScript, a read that waits) and the call of one run, nothing
// more. A name that starts with a dollar sign is one of the program's imports
// or exports: build_program.js puts in its name in the linked WebAssembly,
// and fails if the two do not match one for one.
//
// An exception is a number, the address of the thrown object, behind a
// header of 16 bytes: reference count, type, destructor, caught (one byte),
// rethrown (one byte), as the compiler's C++ support reads and writes it.
// A read that waits puts the program's stack aside (Asyncify): the run's call
// returns, and is made again to bring the stack back once the read has its
// bytes.
'use strict';

(function () {
  const HEADER = 16; // bytes before a thrown object
  const SAVED_STACK = 4096; // bytes of the program's stack a wait puts aside

  // Starts a run of `program`, a compiled WebAssembly.Module, whose streams
  // are `module`'s vdRead, vdWrite and vdIsRegularFile (web/streams.js); it
  // goes as far as its first read there and then. `module` is given the
  // run's memory (HEAPU8) and the program's _vd_saved_size and
  // _vd_saved_design. Gives the promise of the run's exit status.
  window.createVehicleDesigner = (program, module) => new Promise((resolve, reject) => {
    let exports = null;
    let heap32 = null;
    let heap8 = null;
    let table = null;
    let tempRet0 = 0;
    let thrown = 0; // the exception in flight, 0 if none
    const catches = []; // the catch records begun, innermost last
    let waits = 0; // the record of the stack put aside
    let resumed = false; // the stack is being brought back
    let read = 0; // the count the read that waited gives
    let asleep = false; // the stack is being put aside

    const header = (pointer) => pointer - HEADER;
    // A call through the table that may throw an exception of the program's,
    // which the calling function then catches or passes on.
    const invoke = (index, ...args) => {
      const stack = exports.$stackSave();
      try {
        return table.get(index)(...args);
      } catch (e) {
        exports.$stackRestore(stack);
        if (typeof e !== 'number') throw e;
        exports.$setThrew(1, 0);
      }
    };
    // The first of `types` (0 ends them) that catches the exception in
    // flight: a catch record of the thrown object and its address as caught.
    const matchingCatch = (...types) => {
      if (!thrown) {
        tempRet0 = 0;
        return 0;
      }
      const type = heap32[(header(thrown) + 4) >> 2];
      const record = exports.$malloc(8);
      heap32[record >> 2] = thrown;
      heap32[(record + 4) >> 2] = thrown;
      tempRet0 = type;
      if (!type) tempRet0 = 0;
      else {
        for (const caught of types) {
          if (caught === 0 || caught === type) break;
          if (exports.$__cxa_can_catch(caught, type, record + 4)) {
            tempRet0 = caught;
            break;
          }
        }
      }
      return record;
    };

    const env = {
      $getTempRet0: () => tempRet0,
      $llvm_eh_typeid_for: (type) => type,
      $__cxa_allocate_exception: (size) => exports.$malloc(size + HEADER) + HEADER,
      $__cxa_free_exception: (pointer) => exports.$free(header(pointer)),
      $__cxa_throw(pointer, type, destructor) {
        const at = header(pointer);
        heap32.set([0, type, destructor], at >> 2);
        heap8[at + 12] = heap8[at + 13] = 0;
        thrown = pointer;
        throw pointer;
      },
      $__cxa_begin_catch(record) {
        const pointer = heap32[record >> 2];
        const at = header(pointer);
        heap8[at + 12] = 1;
        heap8[at + 13] = 0;
        ++heap32[at >> 2];
        catches.push(record);
        if (exports.$__cxa_is_pointer_type(heap32[(at + 4) >> 2])) return heap32[pointer >> 2];
        return heap32[(record + 4) >> 2] || pointer;
      },
      $__cxa_end_catch() {
        exports.$setThrew(0, 0);
        const record = catches.pop();
        const pointer = heap32[record >> 2];
        const at = header(pointer);
        if (--heap32[at >> 2] === 0 && !heap8[at + 13]) {
          const destructor = heap32[(at + 8) >> 2];
          if (destructor) table.get(destructor)(pointer);
          exports.$free(at);
        }
        exports.$free(record);
        thrown = 0;
      },
      $__resumeException(record) {
        const pointer = heap32[record >> 2];
        if (!thrown) thrown = pointer;
        exports.$free(record);
        throw pointer;
      },
      $__cxa_find_matching_catch_2: matchingCatch,
      $__cxa_find_matching_catch_3: matchingCatch,
      $__cxa_find_matching_catch_4: matchingCatch,
      $invoke_v: invoke,
      $invoke_vi: invoke,
      $invoke_vii: invoke,
      $invoke_ii: invoke,
      $invoke_iii: invoke,
      // The memory is fixed: an allocation past it fails.
      $emscripten_resize_heap: () => 0,
      $abort() {
        throw new Error('The program aborted.');
      },
      $vd_web_is_regular_file: (fd) => (module.vdIsRegularFile(fd) ? 1 : 0),
      $vd_web_write: (fd, pointer, size) => module.vdWrite(fd, pointer, size),
      // A read's count, there and then or once its promise settles: the
      // stack is put aside meanwhile, and brought back with the count.
      $vd_web_read(fd, pointer, size) {
        if (resumed) {
          resumed = false;
          exports.$asyncify_stop_rewind();
          return read;
        }
        const count = module.vdRead(fd, pointer, size);
        heap32[waits >> 2] = waits + 8;
        heap32[(waits + 4) >> 2] = waits + 8 + SAVED_STACK;
        exports.$asyncify_start_unwind(waits);
        asleep = true;
        Promise.resolve(count).then((n) => {
          read = n;
          resumed = true;
          exports.$asyncify_start_rewind(waits);
          go();
        }).catch(reject);
        return 0;
      },
    };

    // Runs the program until it waits or ends.
    function go() {
      const status = exports.$vd_run();
      if (asleep) {
        asleep = false;
        exports.$asyncify_stop_unwind();
      } else {
        resolve(status);
      }
    }

    exports = new WebAssembly.Instance(program, { '/*IMPORTS*/': env }).exports;
    const memory = exports.$memory.buffer;
    heap32 = new Int32Array(memory);
    heap8 = new Int8Array(memory);
    table = exports.$table;
    module.HEAPU8 = new Uint8Array(memory);
    module._vd_saved_size = exports.$vd_saved_size;
    module._vd_saved_design = exports.$vd_saved_design;
    exports.$__wasm_call_ctors();
    waits = exports.$malloc(8 + SAVED_STACK);
    go();
  });
})();
