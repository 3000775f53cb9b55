/*
 * Registers each plug-in class whose HYBRID_HAVE_ macro is set at compile time with
 * kestrin::PluginRegistry, under the name the configuration file uses. builtIn tests the same
 * macros in the same order to list those names. A plug-in added to or removed from one function
 * must be matched in the other, or builtIn stops describing what was registered.
 */
#include "app/PluginClasses.h"

#include "kestrin/PluginRegistry.h"

#if HYBRID_HAVE_VERLINTUTIL
#include "Plugins/cache/VerlintUtil.h"
#endif
#if HYBRID_HAVE_ENCRYPTOR
#include "Plugins/crypto/Encryptor.h"
#endif
#if HYBRID_HAVE_HXQBARCODESCANNER
#include "Plugins/scanner/HXQBarcodeScanner.h"
#endif
#if HYBRID_HAVE_NORVIK
#include "norvik/PushBridgePlugin.h"
#endif
#if HYBRID_HAVE_TOUCHID
#include "Plugins/fingerprint/TouchID.h"
#endif
#if HYBRID_HAVE_HXQINAPPBROWSER
#include "Plugins/inappbrowser/HXQInAppBrowser.h"
#endif

void PluginClasses::registerAll()
{
#if HYBRID_HAVE_VERLINTUTIL
    kestrin::PluginRegistry::registerClass<VerlintUtil>("VerlintUtil");
#endif
#if HYBRID_HAVE_ENCRYPTOR
    kestrin::PluginRegistry::registerClass<Encryptor>("Encryptor");
#endif
#if HYBRID_HAVE_HXQBARCODESCANNER
    kestrin::PluginRegistry::registerClass<HXQBarcodeScanner>("HXQBarcodeScanner");
#endif
#if HYBRID_HAVE_NORVIK
    // The class is registered without its norvik namespace, since the configuration looks it up by
    // the bare name.
    kestrin::PluginRegistry::registerClass<norvik::PushBridgePlugin>("PushBridgePlugin");
#endif
#if HYBRID_HAVE_TOUCHID
    kestrin::PluginRegistry::registerClass<TouchID>("TouchID");
#endif
#if HYBRID_HAVE_HXQINAPPBROWSER
    kestrin::PluginRegistry::registerClass<HXQInAppBrowser>("HXQInAppBrowser");
#endif
}

std::vector<std::string> PluginClasses::builtIn()
{
    std::vector<std::string> names;
#if HYBRID_HAVE_VERLINTUTIL
    names.push_back("VerlintUtil");
#endif
#if HYBRID_HAVE_ENCRYPTOR
    names.push_back("Encryptor");
#endif
#if HYBRID_HAVE_HXQBARCODESCANNER
    names.push_back("HXQBarcodeScanner");
#endif
#if HYBRID_HAVE_NORVIK
    names.push_back("PushBridgePlugin");
#endif
#if HYBRID_HAVE_TOUCHID
    names.push_back("TouchID");
#endif
#if HYBRID_HAVE_HXQINAPPBROWSER
    names.push_back("HXQInAppBrowser");
#endif
    return names;
}
