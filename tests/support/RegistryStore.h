#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orbisk::test {

// A test whose registry is a store file of its own, in a fresh folder that goes with the test.
class RegistryStoreTest : public testing::Test {
protected:
    RegistryStoreTest()
    {
        m_directory = std::filesystem::temp_directory_path()
            / ("orbisk-registry-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_directory);
        m_store = m_directory / "registry.ini";
        setenv("ORBISK_REGISTRY", m_store.c_str(), 1);
    }
    ~RegistryStoreTest() override
    {
        unsetenv("ORBISK_REGISTRY");
        std::filesystem::remove_all(m_directory);
    }

    std::string StoreText() const
    {
        std::ifstream file(m_store);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path m_directory;
    std::filesystem::path m_store;
};

} // namespace orbisk::test
