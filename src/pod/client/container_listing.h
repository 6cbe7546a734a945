#pragma once
// A container's members as the server lists them (ldp:contains in its Turtle
// representation), split into files and containers, with names relative to the container.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvane::pod {

struct ContainerMember {
    QString name;  // decoded, relative to the container; a container's name has no trailing "/"
    QUrl url;      // exactly as the server listed it
};

struct ContainerListing {
    QList<ContainerMember> files;
    QList<ContainerMember> containers;

    QStringList fileNames() const;
    QStringList containerNames() const;
};

/// The members of `container` in `turtle` (its listing), in the order the server wrote
/// them. Members outside the container, or not directly in it, are left out; a member
/// whose URL ends with "/" is a container. Throws TurtleError when the text is not Turtle.
ContainerListing parseContainerListing(QByteArrayView turtle, const QUrl& container);

} // namespace corvane::pod
