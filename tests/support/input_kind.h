// How a test console's standard input is given: as a regular file or as a
// pipe (which, unlike a file, takes no form feed for a blank).
#pragma once

enum class input_kind { regular_file, pipe };
