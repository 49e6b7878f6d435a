// Whole-file rewrites (configuration, settings files) use the link library's staged writes.
#pragma once

#include "link/output_file.h"
