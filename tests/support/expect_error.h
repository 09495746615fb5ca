// Checks that a statement raises a given exception class with exactly a
// given message: the engine's and the framework's texts are fixed, so tests
// compare them byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"

// Expects Stmt to raise Type (or a class derived from it) whose what() is
// exactly Text.
#define EXPECT_ERROR_TEXT(Stmt, Type, Text)                                  \
  do {                                                                       \
    try {                                                                    \
      (void)(Stmt);                                                          \
      ADD_FAILURE() << "no exception from " #Stmt;                           \
    } catch (const Type& e) {                                                \
      EXPECT_EQ(std::string(e.what()), std::string(Text)) << #Stmt;          \
    }                                                                        \
  } while (0)

// The framework's database errors.
#define EXPECT_DB_ERROR_TEXT(Stmt, Text) EXPECT_ERROR_TEXT(Stmt, ::quire::EDatabaseError, Text)
