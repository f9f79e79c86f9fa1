// The journal of a run, whole: its record format (journal_format.h), reading it back
// (journal_reader.h) and writing it as the run goes (journal_writer.h).
#pragma once

#include "convert/journal_format.h"
#include "convert/journal_reader.h"
#include "convert/journal_writer.h"
