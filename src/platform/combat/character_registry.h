#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace engine::combat {

class EnemyCharacter;

// The kit's roll of living characters, in the order they joined it (the order they were
// created). A character joins it when it is created and leaves it at its death (or when it is
// destroyed, which every character does through on_destroy). Adding, removing and the membership
// test take constant time.
class CharacterRegistry {
  public:
    static void Add(EnemyCharacter& character);
    static void Remove(const EnemyCharacter& character);
    static bool Contains(const EnemyCharacter& character);
    // The registered characters that still exist.
    static std::vector<EnemyCharacter*> Characters();
    // The same into `out` (cleared first), which keeps its memory between calls.
    static void Characters(std::vector<EnemyCharacter*>& out);
};

}  // namespace engine::combat
