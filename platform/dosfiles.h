// DOS file services on Linux, one header for the door's files: names and
// paths (dospaths.h), files by handle (filehandles.h), lines of text files
// (textlines.h), whole-file copies and replaces (filereplace.h) and locks
// (filelocks.h). The run-time I/O error stop is runerror.h.
#pragma once
#include "platform/dospaths.h"
#include "platform/filehandles.h"
#include "platform/filelocks.h"
#include "platform/filereplace.h"
#include "platform/textlines.h"
