#include "gfx/device/shaders/StoredShaderForm.h"

namespace engine {

void convertStoredShaderForm(ConvertingReader&, const StoredShaderFields&) {}
void schemaStoredShaderForm(SchemaTreeBuilder&, const StoredShaderFields&) {}

}  // namespace engine
