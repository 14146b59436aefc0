// The GI data reader of the stand-in GI library's object load, on arbitrary bytes (see GIReaderFuzzing.h).

#include "gi/GIReaderFuzzing.h"

ENGINE_GI_READER_FUZZ_TARGET(engine::gi::GIDataKind::LibraryObject)
