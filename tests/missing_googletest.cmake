# The one test of a build configured without GoogleTest: it fails and says why.
message(FATAL_ERROR "The tests need GoogleTest: install libgtest-dev (Debian, Ubuntu) and configure again.")
