/*
 * Turns C library error numbers into fixed Chinese sentences for the user. Some numbers share one
 * sentence. Codes that not every system defines are guarded by #ifdef so the switch compiles
 * everywhere. ErrorAt puts a path in front of the reason.
 */
#include "platform/ErrorReason.h"

#include <cerrno>

namespace plakon {

std::string ErrorReason(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return "没有访问权限";
        case EROFS:
            return "所在的磁盘或文件夹只允许读取";
        case ENOSPC:
            return "磁盘空间已满";
#ifdef EDQUOT
        case EDQUOT:
            return "超出了磁盘配额";
#endif
        case ENOENT:
            return "文件或文件夹不存在";
        case ENOTDIR:
            return "路径中的一部分不是文件夹";
        case EISDIR:
            return "这是一个文件夹，不是文件";
        case EEXIST:
            return "文件已经存在";
        // EBUSY falls through to share one sentence with ETXTBSY where that code exists.
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return "文件正被其他程序使用";
        case EIO:
            return "读写磁盘或设备时出错";
        case ENOMEM:
            return "内存不足";
        case ENAMETOOLONG:
            return "文件名太长";
        case EMFILE:
        case ENFILE:
            return "打开的文件太多";
        case EFBIG:
            return "文件太大";
        case EXDEV:
            return "不能在不同的磁盘之间移动文件";
        case ENODEV:
        case ENXIO:
            return "设备不存在或已断开";
#ifdef ELOOP
        case ELOOP:
            return "符号链接的层数太多";
#endif
#ifdef ESTALE
        case ESTALE:
            return "网络上的文件已经失效";
#endif
        case EAGAIN:
            return "资源暂时不可用，请稍后再试";
        case EINTR:
            return "操作被中断";
        case EINVAL:
            return "文件名或参数无效";
        default:
            // A code with no case of its own is named by its value; 12345 gives "系统错误（错误号 12345）".
            return "系统错误（错误号 " + std::to_string(code) + "）";
    }
}

std::string ErrorAt(const std::filesystem::path& path, int code) {
    // The char8_t units are copied byte for byte into a std::string, so the path stays UTF-8 like
    // the program's other texts.
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end()) + "：" + ErrorReason(code);
}

}  // namespace plakon
