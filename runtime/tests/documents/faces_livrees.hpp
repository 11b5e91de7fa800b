#pragma once
// A face shipped with the runtime, read through the process's registry; the
// test fails (and gets nothing) when it cannot be read.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "documents/adapters/polices.hpp"

namespace orvalin::tests {

inline std::shared_ptr<const documents::adapters::FaceChargee> face_livree(const std::string& dossier,
                                                                          const std::string& fichier) {
  using namespace documents::adapters;
  auto lue = registre_des_faces().face(dossier_des_polices_livrees() / dossier / fichier);
  if (!lue) ADD_FAILURE() << fichier << ": " << lue.erreur().message;
  return lue ? *lue : nullptr;
}

}  // namespace orvalin::tests
