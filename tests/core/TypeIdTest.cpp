#include "core/TypeId.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

class Animal {
    ORBISK_ROOT_TYPE(Animal)
    virtual ~Animal() = default;
};

class Bird : public Animal {
    ORBISK_TYPE(Bird, Animal)
};

class Owl : public Bird {
    ORBISK_TYPE(Owl, Bird)
};

class Fish : public Animal {
    ORBISK_TYPE(Fish, Animal)
};

TEST(TypeIdTest, KindOfWalksTheBases)
{
    Owl owl;
    Animal* animal = &owl;
    EXPECT_TRUE(animal->IsKindOf(Owl::kTypeId));
    EXPECT_TRUE(animal->IsKindOf(Bird::kTypeId));
    EXPECT_TRUE(animal->IsKindOf(Animal::kTypeId));
    EXPECT_FALSE(animal->IsKindOf(Fish::kTypeId));
    EXPECT_STREQ(animal->GetTypeId().Name(), "Owl");

    EXPECT_EQ(As<Bird>(animal), &owl);
    EXPECT_EQ(As<Fish>(animal), nullptr);
    EXPECT_EQ(As<Fish>(static_cast<Animal*>(nullptr)), nullptr);
}

} // namespace
} // namespace orbisk
