// An iconv conversion descriptor that closes itself.
#pragma once

#include <iconv.h>

namespace tv {

class IconvHandle {
public:
    // Opens a conversion from `from` to `to`; valid() tells whether iconv knows both.
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(handle_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open's failure value is (iconv_t)-1 by its interface.
    [[nodiscard]] bool valid() const {
        return handle_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    }
    [[nodiscard]] iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

}  // namespace tv
