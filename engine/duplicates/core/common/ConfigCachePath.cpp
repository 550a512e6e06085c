#include "engine/duplicates/core/common/ConfigCachePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "base/AtomicFile.h"
#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"
#include "platform/Paths.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

std::mutex cell_mutex;
// Outer optional: set or not; inner: folders, or caching off.
std::optional<std::optional<ConfigCachePath>> CONFIG_CACHE_PATH;

std::string trimmed_env(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || !is_valid_utf8(raw)) {
        return {};
    }
    std::string_view s = raw;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    return std::string(s);
}

std::string raw_env(const char* name) {
    const char* raw = std::getenv(name);
    return raw == nullptr ? std::string() : std::string(raw);
}

bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<fs::path> resolve_folder(const std::string& override_text,
                                       const std::optional<fs::path>& default_folder,
                                       std::string_view kind_name,
                                       std::vector<std::string>& warnings) {
    std::string shown = default_folder ? lossy_text(*default_folder) : "<not available>";
    if (override_text.empty()) {
        return default_folder;
    }
    fs::path folder = override_text;
    (void)base::ensurePrivateDirectory(folder);  // a failure shows in the checks below
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        warnings.push_back(std::string(kind_name) + " folder \"" + override_text +
                           "\" does not exist, using default folder \"" + shown + "\"");
        return default_folder;
    }
    if (!S_ISDIR(st.st_mode)) {
        warnings.push_back(std::string(kind_name) + " folder \"" + override_text +
                           "\" is not a directory, using default folder \"" + shown + "\"");
        return default_folder;
    }
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (ec) {
        std::string lower = kind_name == "Config" ? "config" : "cache";
        warnings.push_back("Cannot canonicalize " + lower + " folder \"" + override_text +
                           "\", using default folder \"" + shown + "\"");
        return default_folder;
    }
    return canonical;
}

std::string error_text(int err) {
    return std::error_code(err, std::system_category()).message();
}

// Creates `name` in `folder` under a fresh temporary name, 0600, never through a link.
std::optional<std::pair<CacheFile, fs::path>> create_temp(const fs::path& folder,
                                                          const std::string& name, int& err) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = folder / ("." + name + ".tmp-" + std::to_string(random()));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return std::pair{CacheFile(::fdopen(fd, "wb")), temp};
        }
        if (errno != EEXIST) {
            err = errno;
            return std::nullopt;
        }
    }
    err = EEXIST;
    return std::nullopt;
}

CacheFile open_for_reading(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return CacheFile();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return CacheFile();
    }
    return CacheFile(::fdopen(fd, "rb"));
}

}  // namespace

CacheFile& CacheFile::operator=(CacheFile&& other) noexcept {
    if (this != &other) {
        if (file != nullptr) {
            std::fclose(file);
        }
        file = std::exchange(other.file, nullptr);
    }
    return *this;
}

CacheFile::~CacheFile() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool CacheFile::close() {
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    ok = std::fclose(std::exchange(file, nullptr)) == 0 && ok;
    return ok;
}

ConfigCachePathSetResult set_config_cache_path(std::string_view name, std::string_view) {
    ConfigCachePathSetResult result;
    std::string config_override = trimmed_env("TOVRA_FINDER_CONFIG_DIR");
    std::string cache_override = trimmed_env("TOVRA_FINDER_CACHE_DIR");
    result.config_folder_overridden = !config_override.empty();
    result.cache_folder_overridden = !cache_override.empty();

    std::optional<fs::path> base;
    if (std::string dir = raw_env("TOVRA_CACHE_DIR"); !dir.empty()) {
        base = fs::path(dir);
    } else if (!raw_env("HOME").empty()) {
        base = platform::appCacheDir();  // ~/Library/Caches/app.corvane.tovra on this system
    }
    std::optional<fs::path> default_folder;
    if (base) {
        default_folder = *base / name;
        result.default_config_folder_existed = path_exists(*default_folder);
        result.default_cache_folder_existed = path_exists(*default_folder);
    }

    auto config = resolve_folder(config_override, default_folder, "Config", result.warnings);
    auto cache = resolve_folder(cache_override, default_folder, "Cache", result.warnings);
    std::optional<ConfigCachePath> value;
    if (!config || !cache) {
        result.warnings.push_back(flc("core_cannot_set_config_cache_path"));
    } else {
        result.infos.push_back("Config folder set to \"" + lossy_text(*config) +
                               "\" and cache folder set to \"" + lossy_text(*cache) + "\"");
        if (!path_exists(*config)) {
            if (auto made = base::ensurePrivateDirectory(*config); !made) {
                result.warnings.push_back(flc(
                    "core_cannot_create_config_folder",
                    {{"folder", lossy_text(*config)}, {"reason", made.error().code.message()}}));
            }
        }
        if (!path_exists(*cache)) {
            if (auto made = base::ensurePrivateDirectory(*cache); !made) {
                result.warnings.push_back(
                    flc("core_cannot_create_cache_folder",
                        {{"folder", lossy_text(*cache)}, {"reason", made.error().code.message()}}));
            }
        }
        value = ConfigCachePath{*config, *cache};
    }
    std::lock_guard lock(cell_mutex);
    if (CONFIG_CACHE_PATH) {
        fatal_stop("Cannot set config/cache path twice");
    }
    CONFIG_CACHE_PATH = value;
    return result;
}

std::optional<ConfigCachePath> get_config_cache_path() {
    std::lock_guard lock(cell_mutex);
    if (!CONFIG_CACHE_PATH) {
        fatal_stop("Cannot fail if set_config_cache_path was called before");
    }
    return *CONFIG_CACHE_PATH;
}

void reset_config_cache_path_for_tests() {
    std::lock_guard lock(cell_mutex);
    CONFIG_CACHE_PATH.reset();
}

std::string json_cache_name(std::string_view cache_file_name) {
    if (cache_file_name.size() >= 4 && cache_file_name.ends_with(".bin")) {
        cache_file_name.remove_suffix(4);
    }
    return std::string(cache_file_name) + ".json";
}

std::optional<OpenedCacheFiles> open_cache_folder(std::string_view cache_file_name,
                                                  bool save_to_cache, bool use_json,
                                                  std::vector<std::string>& warnings) {
    auto folders = get_config_cache_path();
    if (!folders) {
        return std::nullopt;
    }
    return open_cache_folder_in(folders->cache_folder, cache_file_name, save_to_cache, use_json,
                                warnings);
}

std::optional<OpenedCacheFiles> open_cache_folder_in(const fs::path& cache_folder,
                                                     std::string_view cache_file_name,
                                                     bool save_to_cache, bool use_json,
                                                     std::vector<std::string>& warnings) {
    OpenedCacheFiles files;
    files.binary_path = cache_folder / cache_file_name;
    std::string json_name = json_cache_name(cache_file_name);
    files.json_path = cache_folder / json_name;
    if (save_to_cache) {
        int err = 0;
        auto failed = [&](const fs::path& path) {
            warnings.push_back(flc("core_cannot_create_or_open_cache_file",
                                   {{"file", lossy_text(path)}, {"reason", error_text(err)}}));
        };
        if (auto made = base::ensurePrivateDirectory(cache_folder); !made) {
            err = made.error().code.value();
            failed(files.binary_path);
            return std::nullopt;
        }
        auto binary = create_temp(cache_folder, std::string(cache_file_name), err);
        if (!binary) {
            failed(files.binary_path);
            return std::nullopt;
        }
        files.binary = std::move(binary->first);
        files.binary_temp_path = binary->second;
        if (use_json) {
            auto json = create_temp(cache_folder, json_name, err);
            if (!json) {
                failed(files.json_path);
                discard_cache_file(files.binary, files.binary_temp_path);
                return std::nullopt;
            }
            files.json = std::move(json->first);
            files.json_temp_path = json->second;
        }
        return files;
    }
    files.binary = open_for_reading(files.binary_path);
    if (files.binary) {
        return files;
    }
    if (use_json) {
        files.json = open_for_reading(files.json_path);
        if (files.json) {
            return files;
        }
    }
    return std::nullopt;
}

std::optional<std::string> commit_cache_file(CacheFile& file, const fs::path& temp,
                                             const fs::path& final_path) {
    if (!file.close()) {
        int err = errno;
        ::unlink(temp.c_str());
        return error_text(err);
    }
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return error_text(err);
    }
    return std::nullopt;
}

void discard_cache_file(CacheFile& file, const fs::path& temp) {
    if (file) {
        std::fclose(std::exchange(file.file, nullptr));
    }
    if (!temp.empty()) {
        ::unlink(temp.c_str());
    }
}

}  // namespace tovra::finder
