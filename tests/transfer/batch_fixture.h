// Test helpers for batches: a scratch directory made current for one test.
#pragma once

#include "support/temp_dir.h"
