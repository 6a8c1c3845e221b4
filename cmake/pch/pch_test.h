// The shared precompiled header of the test programs: the client's common
// headers plus GoogleTest. Qt Test stays out: its headers test a per-program
// build-folder macro, which would make the header valid for one program only.
#pragma once
#include "pch_app.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
