#pragma once
// Expected failures are values: a fallible function returns a Resultat and
// ESSAYER passes the failure up in one line.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvalin::commun {

// A failure the caller can act on: a short code for code, a sentence for people.
struct Erreur {
  std::string code;
  std::string message;

  static Erreur de(std::string code, std::string message) {
    return Erreur{std::move(code), std::move(message)};
  }
};

template <typename T, typename E = Erreur>
class [[nodiscard]] Resultat {
 public:
  Resultat(T valeur) : etat_(std::in_place_index<0>, std::move(valeur)) {}
  Resultat(E erreur) : etat_(std::in_place_index<1>, std::move(erreur)) {}

  bool ok() const { return etat_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& valeur() & {
    assert(ok());
    return std::get<0>(etat_);
  }
  const T& valeur() const& {
    assert(ok());
    return std::get<0>(etat_);
  }
  T&& valeur() && {
    assert(ok());
    return std::get<0>(std::move(etat_));
  }
  const E& erreur() const& {
    assert(!ok());
    return std::get<1>(etat_);
  }
  E&& erreur() && {
    assert(!ok());
    return std::get<1>(std::move(etat_));
  }

  T* operator->() { return &valeur(); }
  const T* operator->() const { return &valeur(); }
  T& operator*() & { return valeur(); }
  const T& operator*() const& { return valeur(); }

 private:
  std::variant<T, E> etat_;
};

// Success that carries no value.
struct Rien {};

template <typename E>
class [[nodiscard]] Resultat<void, E> {
 public:
  Resultat() = default;
  Resultat(Rien) {}
  Resultat(E erreur) : erreur_(std::move(erreur)) {}

  bool ok() const { return !erreur_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& erreur() const& {
    assert(!ok());
    return *erreur_;
  }
  E&& erreur() && {
    assert(!ok());
    return *std::move(erreur_);
  }

 private:
  std::optional<E> erreur_;
};

}  // namespace orvalin::commun

// Evaluates a Resultat; on failure returns its error from the enclosing function,
// otherwise yields the value (for Resultat<void>, nothing).
#define ORVALIN_CONCAT_(a, b) a##b
#define ORVALIN_CONCAT(a, b) ORVALIN_CONCAT_(a, b)
#define ESSAYER(expression)                                          \
  __extension__({                                                                 \
    auto ORVALIN_CONCAT(resultat_, __LINE__) = (expression);         \
    if (!ORVALIN_CONCAT(resultat_, __LINE__).ok())                   \
      return std::move(ORVALIN_CONCAT(resultat_, __LINE__)).erreur(); \
    ::orvalin::commun::detail::extraire(std::move(ORVALIN_CONCAT(resultat_, __LINE__))); \
  })

namespace orvalin::commun::detail {
template <typename T, typename E>
T extraire(Resultat<T, E>&& r) {
  return std::move(r).valeur();
}
template <typename E>
void extraire(Resultat<void, E>&&) {}
}  // namespace orvalin::commun::detail
