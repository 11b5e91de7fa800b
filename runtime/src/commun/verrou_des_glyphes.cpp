#include "commun/verrou_des_glyphes.hpp"

namespace orvalin::commun {

VerrouActifRecursif& verrou_des_glyphes_cairo() {
  static auto* verrou = new VerrouActifRecursif();  // used until the process ends
  return *verrou;
}

}  // namespace orvalin::commun
