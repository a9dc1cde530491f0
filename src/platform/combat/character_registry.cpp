#include "platform/combat/character_registry.h"

#include <algorithm>

#include "platform/combat/enemy_character.h"

namespace engine::combat {

namespace {
std::vector<Ref<EnemyCharacter>>& roll() {
    static std::vector<Ref<EnemyCharacter>> characters;
    return characters;
}
void prune() {
    std::erase_if(roll(), [](const Ref<EnemyCharacter>& c) { return c.get() == nullptr; });
}
}  // namespace

void CharacterRegistry::Add(EnemyCharacter& character) {
    prune();
    if (!Contains(character)) roll().emplace_back(&character);
}

void CharacterRegistry::Remove(const EnemyCharacter& character) {
    std::erase_if(roll(), [&](const Ref<EnemyCharacter>& c) {
        return c.get() == nullptr || c.get() == &character;
    });
}

bool CharacterRegistry::Contains(const EnemyCharacter& character) {
    return std::any_of(roll().begin(), roll().end(),
                       [&](const Ref<EnemyCharacter>& c) { return c.get() == &character; });
}

std::vector<EnemyCharacter*> CharacterRegistry::Characters() {
    std::vector<EnemyCharacter*> out;
    Characters(out);
    return out;
}

void CharacterRegistry::Characters(std::vector<EnemyCharacter*>& out) {
    out.clear();
    for (const auto& c : roll()) {
        if (EnemyCharacter* live = c.get()) out.push_back(live);
    }
}

}  // namespace engine::combat
