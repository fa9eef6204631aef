#pragma once
// The set-up the device information, manifest and analytics suites share:
// a private keychain and caches folder in a temporary folder, the build's
// log certificate, a host application's info dictionary, Wi-Fi, and the
// sample configuration and log service with its signature text.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "mapkit/services/qv_analytics.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_map_manifest.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "platform/security/keychain.hpp"
#include "platform/ui/application.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tools/log_service/sample_log_service.hpp"

namespace mapkit_test {

// Given to both the log service and the store in SetUp, so the two sides agree on the text.
inline constexpr const char* kSignatureText = "T3stS1gn";

class LogServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::security::keychain::set_folder(m_dir.path() / "keychain");
    QVResources::sharedResources().setPublicKey(
        vexa_tools::read_text_file(vexa_tools::build_log_certificate_file()).value_or(""));
    auto& app = platform::ui::application::shared();
    app.set_info("CFBundleDisplayName", std::string("Map Host"));
    app.set_info("CFBundleShortVersionString", std::string("2.4.1"));
    app.set_info("CFBundleIdentifier", std::string("com.example.maphost"));
    platform::net::set_reachability_flags(platform::net::kReachReachable);
    m_service = std::make_unique<vexa_tools::sample_log_service>(
        vexa_tools::read_text_file(vexa_tools::build_log_service_key_file()).value_or(""), kSignatureText);
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown.
    ASSERT_TRUE(m_service->running());
    // Read from the same key file as the service's, so a test holds the matching private key.
    m_key = platform::security::rsa_private_key::from_pem(
        vexa_tools::read_text_file(vexa_tools::build_log_service_key_file()).value_or(""));
    ASSERT_TRUE(m_key);
    QVMapServices::sharedServices().setApiKey("K3y-42");
    QVMapServices::sharedServices().setManifestServerAddress(m_service->manifest_address());
    QVAnalytics& store = QVAnalytics::sharedInstance();
    // The reset comes before the setters, which then configure a store without leftovers from an
    // earlier test.
    QVServicesAccess::resetForTesting(store);
    store.setCachesFolder(CachesFolder());
    store.setLogServerAddress(m_service->upload_address());
    store.setSignatureText(kSignatureText);
  }

  void TearDown() override {
    QVAnalytics& store = QVAnalytics::sharedInstance();
    // Must stay ahead of the resets and of stopping the service, since pending work may still use
    // both.
    EXPECT_TRUE(store.waitUntilIdle(std::chrono::seconds(20)));
    QVServicesAccess::resetForTesting(store);
    m_service.reset();
    QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
    // The limit is static, and one manifest test lowers it to 300 ms.
    QVMapManifest::setRequestTimeout(std::chrono::seconds(15));
    QVResources::sharedResources().setPublicKey(std::nullopt);
    platform::net::set_reachability_flags(std::nullopt);
    platform::net::set_cellular_provider_name(std::nullopt);
    platform::security::keychain::set_folder(std::nullopt);
    platform::ui::application::shared().reset();
  }

  // The store's caches folder for the test.
  std::filesystem::path CachesFolder() const { return m_dir.path() / "caches"; }

  // Declared first and so destroyed last, after the service and the key.
  test_support::temp_dir m_dir;
  std::unique_ptr<vexa_tools::sample_log_service> m_service;
  std::optional<platform::security::rsa_private_key> m_key;
};

}  // namespace mapkit_test
