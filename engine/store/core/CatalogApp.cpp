/*
 * Turns parsed catalog answers into app records. CatalogAppResults::fromJson checks an answer's
 * shape and keeps its entries as raw objects; CatalogApp::fromObject reads the needed fields of
 * one such object under the service's own key names, while the renamed, sorted text is left to the
 * function held in lazyJSON.
 */
#include "engine/store/core/CatalogApp.h"

#include "engine/store/core/CatalogKeys.h"
#include "engine/store/core/StoreError.h"

namespace tovra::store {

CatalogApp CatalogApp::fromObject(const JsonObject& object) {
    CatalogApp app;
    app.adamID = readUnsigned64(object, "trackId").value_or(0);
    app.appStorePageURLString = readString(object, "trackViewUrl").value_or("");
    app.minimumOSVersion = readString(object, "minimumOsVersion").value_or("");
    app.name = readString(object, "trackName").value_or("");
    app.sellerURLString = readString(object, "sellerUrl");
    app.version = readString(object, "version").value_or("");
    // The lambda holds its own copy of the object, so the text can still be made after the
    // caller's object is gone.
    app.lazyJSON = Lazy<std::string>([object] { return compactJson(normalized(object)); });
    return app;
}

CatalogApp CatalogApp::fromJson(const JsonValue& value) {
    if (const JsonObject* o = value.object())
        return fromObject(*o);
    throw StoreError::invalidJSON(compactJson(value));
}

CatalogAppResults CatalogAppResults::fromJson(const JsonValue& value) {
    const JsonObject* object = value.object();
    if (!object)
        throw StoreError::invalidJSON(compactJson(value));
    CatalogAppResults r;
    // The count is taken as sent and not compared with the list; a missing or non-array "results"
    // leaves the list empty.
    r.resultCount = readSigned64(*object, "resultCount").value_or(0);
    if (const JsonValue* results = nodeKey(*object, "results"))
        if (const JsonArray* a = results->array())
            for (const JsonValue& e : *a) {
                const JsonObject* o = e.object();
                if (!o)
                    throw StoreError::invalidJSON(compactJson(value));
                r.results.push_back(*o);
            }
    return r;
}

}  // namespace tovra::store
