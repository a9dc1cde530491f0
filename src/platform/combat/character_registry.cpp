/*
 * Keeps the registered characters in a doubly linked list whose links and membership flag live in
 * the characters, with only the two ends held here. Add appends at the tail, Remove unlinks, and
 * Characters copies the list from the head into a vector.
 */
#include "platform/combat/character_registry.h"

#include "platform/combat/enemy_character.h"

namespace engine::combat {

// The roll is a list threaded through the characters themselves: joining, leaving and the
// membership test take the same time however many characters there are.
namespace {
EnemyCharacter* g_first = nullptr;
EnemyCharacter* g_last = nullptr;
}  // namespace

void CharacterRegistry::Add(EnemyCharacter& character) {
    // A second Add would overwrite the links and cut the list, so it does nothing.
    if (character.registered_) return;
    character.registered_ = true;
    character.rollPrevious_ = g_last;
    character.rollNext_ = nullptr;
    if (g_last != nullptr) {
        g_last->rollNext_ = &character;
    } else {
        g_first = &character;
    }
    g_last = &character;
}

void CharacterRegistry::Remove(const EnemyCharacter& c) {
    if (!c.registered_) return;
    auto& character = const_cast<EnemyCharacter&>(c);
    if (character.rollPrevious_ != nullptr) {
        character.rollPrevious_->rollNext_ = character.rollNext_;
    } else {
        g_first = character.rollNext_;
    }
    if (character.rollNext_ != nullptr) {
        character.rollNext_->rollPrevious_ = character.rollPrevious_;
    } else {
        g_last = character.rollPrevious_;
    }
    // With links and flag cleared, a repeated Remove does nothing and a later Add starts afresh at
    // the tail.
    character.rollPrevious_ = character.rollNext_ = nullptr;
    character.registered_ = false;
}

bool CharacterRegistry::Contains(const EnemyCharacter& character) {
    return character.registered_;
}

std::vector<EnemyCharacter*> CharacterRegistry::Characters() {
    std::vector<EnemyCharacter*> out;
    Characters(out);
    return out;
}

void CharacterRegistry::Characters(std::vector<EnemyCharacter*>& out) {
    out.clear();
    for (EnemyCharacter* c = g_first; c != nullptr; c = c->rollNext_) out.push_back(c);
}

}  // namespace engine::combat
