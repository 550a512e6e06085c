#pragma once

// The record of a `clean` dry run is the shared run record.

#include "engine/runner/apply/RunRecord.h"
