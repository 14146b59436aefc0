/*
 * Holds the process's single seam, built empty on first use.
 */
#include "script/runtime/ScriptRuntimeSeam.h"

namespace engine {

ScriptRuntimeSeam& scriptRuntimeSeam() {
    static ScriptRuntimeSeam seam;
    return seam;
}

}  // namespace engine
