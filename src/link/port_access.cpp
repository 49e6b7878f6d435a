/*
 * Names the group that owns a device file, using stat and the system group database; empty means
 * no group to report.
 */
#include "link/port_access.h"

#include <QFile>
#include <grp.h>
#include <sys/stat.h>

QString DeviceGroup(const QString& device) {
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0 || info.st_gid == 0) return {};
    const struct group* g = ::getgrgid(info.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}
