#pragma once
// The link step of a generation batch: the packages of every queued copy
// are linked into one program and one library instance made from it, which
// every copy that links cleanly shares. Copies that fail are marked broken
// (kGenerationBroken) with an error posted for their material.
//
// Threads: the procedural worker only; links never overlap (the copy being
// linked sits in one process-wide slot the linker's uid callback reads).

#include <vector>

#include "procedural/library/GenerationLibrary.h"
#include "procedural/materials/GeneratedMaterial.h"

namespace engine {

class ProceduralMaterialManager;

void linkQueuedGenerators(ProceduralMaterialManager& manager, std::vector<GenerationData*>& list);

// Declares each output of the copy to the linker; 0, or the first nonzero
// result of the linker.
int32_t declareLinkOutputs(genlib::Linker linker, GenerationData& copy);

// The library format code of an output texture format.
uint32_t libraryFormatOfTexture(int32_t textureFormat);

// The linker's uid callback: kind 1 renames an input, kind 0 an output.
void linkerUidRemapCallback(void* ignored, uint32_t kind, uint32_t oldUid, uint32_t newUid);

}  // namespace engine
