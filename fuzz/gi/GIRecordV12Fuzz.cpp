// The GI data reader of the versioned record V12 under the mask of the first byte, on arbitrary bytes (see GIReaderFuzzing.h).

#include "gi/GIReaderFuzzing.h"

ENGINE_GI_READER_FUZZ_TARGET(engine::gi::GIDataKind::RecordV12)
