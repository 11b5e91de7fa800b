#pragma once
// The contract refusal a call throws; a failure of the test when it throws none.

#include <gtest/gtest.h>

#include "api/api.hpp"

namespace orvalin::soutien {

template <typename F>
api::ErreurDeCommande refus_de(F&& f) {
  try {
    f();
  } catch (const api::ErreurDeCommande& e) {
    return e;
  }
  ADD_FAILURE() << "aucun refus";
  return {};
}

}  // namespace orvalin::soutien
