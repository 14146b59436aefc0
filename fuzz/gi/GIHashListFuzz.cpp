// The GI data reader of the hash-list container, on arbitrary bytes (see GIReaderFuzzing.h).

#include "gi/GIReaderFuzzing.h"

ENGINE_GI_READER_FUZZ_TARGET(engine::gi::GIDataKind::HashList)
