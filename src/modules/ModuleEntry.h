#pragma once

// What every optional module (a liblarkspan-<name>.so opened on first use, support/OptionalModule)
// has in common with the program: the version of the interfaces between them, and how a module
// names its one entry point.
//
// A module exports a single C function, larkspan_<name>_module(int version), that answers its
// interface (a class of the matching modules/*.h, of plain virtual functions over Qt value types)
// when `version` is the one it was built with, and nullptr otherwise. Nothing else crosses:
// no exception, no object of the program's own libraries. A module links Qt and its third-party
// library only.

// Raised whenever any interface in modules/*.h changes, so that a module of another build is
// refused instead of called through the wrong table.
#define LARKSPAN_MODULE_VERSION 4

#define LARKSPAN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
