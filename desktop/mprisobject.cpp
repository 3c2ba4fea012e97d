/*
 * Answers every D-Bus call to the player's object here, instead of through Qt's own export.
 * handleMessage sends Properties calls to property_call, which reads or writes only the adaptors'
 * own properties and checks a Set with Mpris::check_value before writing. Other calls go to
 * method_call, which looks for a slot of that name whose parameters the arguments convert to.
 * Adaptors are the Mpris object's adaptor children, found by their "D-Bus Interface" class info,
 * and introspection joins their XML. Each slot runs between Mpris::begin_call and end_call, so it
 * can answer with an error itself.
 */
#include "desktop/mprisobject.h"

#include <algorithm>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QMetaProperty>

#include "desktop/mpris.h"

// Qt's introspection of an adaptor, as its own object tree writes it;
// exported by QtDBus for its cpp2xml tool.
extern Q_DBUS_EXPORT QString qDBusGenerateMetaObjectXml(QString interface, const QMetaObject* mo,
                                                        const QMetaObject* base, int flags);

namespace {

const QString properties_interface = "org.freedesktop.DBus.Properties";

QString interface_of(const QObject* adaptor)
{
    const QMetaObject* meta = adaptor->metaObject();
    return QString::fromLatin1(meta->classInfo(meta->indexOfClassInfo("D-Bus Interface")).value());
}

// A call's argument as the slot's parameter type: arrays and maps come as
// QDBusArgument, which the registered type takes apart. Invalid when it
// does not fit.
QVariant argument_as(const QVariant& argument, QMetaType type)
{
    // An argument already of the slot's type passes unchanged, such as a string for OpenUri. Any
    // other plain type gives an invalid value, so a double sent to a bool slot does not match that
    // slot.
    if (argument.metaType() == type)
        return argument;
    if (argument.metaType() != QMetaType::fromType<QDBusArgument>())
        return {};
    QVariant value(type);
    if (!QDBusMetaType::demarshall(argument.value<QDBusArgument>(), type, value.data()))
        return {};
    return value;
}

// The properties an adaptor declares itself, not its base classes'.
QList<QMetaProperty> properties_of(const QObject* adaptor)
{
    QList<QMetaProperty> list;
    const QMetaObject* meta = adaptor->metaObject();
    // Starting at propertyOffset leaves out objectName and anything else inherited, so GetAll
    // reports only the interface's own properties.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        list << meta->property(i);
    return list;
}

}

MprisObject::MprisObject(Mpris* mpris) : QDBusVirtualObject(mpris), mpris_(mpris)
{}

QObject* MprisObject::adaptor_of(const QString& interface) const
{
    for (QObject* child : mpris_->children())
        if (qobject_cast<QDBusAbstractAdaptor*>(child) && interface_of(child) == interface)
            return child;
    return nullptr;
}

QString MprisObject::introspect(const QString&) const
{
    QString xml;
    // Passing QDBusAbstractAdaptor as the base lists only each adaptor's own members in the XML.
    for (QObject* child : mpris_->children())
        if (qobject_cast<QDBusAbstractAdaptor*>(child))
            xml +=
                qDBusGenerateMetaObjectXml(interface_of(child), child->metaObject(),
                                           &QDBusAbstractAdaptor::staticMetaObject, QDBusConnection::ExportAllContents);
    return xml;
}

bool MprisObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Signals and replies return false, which leaves them to the connection.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    QDBusConnection bus(connection);
    // Each Properties call gets exactly one reply here: the value, an empty reply or an error.
    if (message.interface() == properties_interface) {
        bus.send(property_call(message));
        return true;
    }
    if (!method_call(message))
        bus.send(message.createErrorReply(
            QDBusError::UnknownMethod,
            QString("No method %1.%2 with these arguments").arg(message.interface(), message.member())));
    return true;
}

QDBusMessage MprisObject::property_call(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    QObject* adaptor = adaptor_of(args.value(0).toString());
    const QString name = args.value(1).toString();
    // GetAll for an interface with no adaptor answers an empty map, not an error.
    if (message.member() == "GetAll" && message.signature() == "s") {
        QVariantMap all;
        if (adaptor)
            for (const QMetaProperty& property : properties_of(adaptor))
                all[property.name()] = property.read(adaptor);
        return message.createReply(QVariant::fromValue(all));
    }
    const bool get = message.member() == "Get" && message.signature() == "ss";
    const bool set = message.member() == "Set" && message.signature() == "ssv";
    if (!get && !set)
        return message.createErrorReply(QDBusError::UnknownMethod, "No such method of the properties interface");
    if (!adaptor)
        return message.createErrorReply(QDBusError::UnknownInterface, "No interface " + args.value(0).toString());
    const QMetaObject* meta = adaptor->metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    // An unknown name gives -1, which is below the offset, and so do inherited properties: both
    // are refused.
    if (index < meta->propertyOffset())
        return message.createErrorReply(QDBusError::UnknownProperty, "No property " + name);
    const QMetaProperty property = meta->property(index);
    if (get)
        return message.createReply(QVariant::fromValue(QDBusVariant(property.read(adaptor))));
    if (!property.isWritable())
        return message.createErrorReply(QDBusError::PropertyReadOnly, name + " cannot be set");
    // Set's value arrives wrapped in a variant, and check_value sees the inner one, so a Shuffle
    // given as a string is refused before write could convert or drop it.
    const QVariant value = args.value(2).value<QDBusVariant>().variant();
    const QString refusal = Mpris::check_value(name, value);
    if (!refusal.isEmpty())
        return message.createErrorReply(QDBusError::InvalidArgs, refusal);
    property.write(adaptor, value);
    return message.createReply();
}

bool MprisObject::method_call(const QDBusMessage& message)
{
    QObject* adaptor = adaptor_of(message.interface());
    if (!adaptor)
        return false;
    const QVariantList given = message.arguments();
    const QMetaObject* meta = adaptor->metaObject();
    // methodOffset skips inherited slots such as deleteLater. More than three parameters cannot
    // match, because invoke below passes at most three arguments.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.name() != message.member().toLatin1()
            || method.parameterCount() != given.size() || method.parameterCount() > 3)
            continue;
        QVariantList args;
        for (int k = 0; k < given.size(); ++k)
            args << argument_as(given[k], method.parameterMetaType(k));
        // A slot with this name whose arguments do not fit is passed over, and the search goes on.
        // When none fits, false leads handleMessage to send UnknownMethod.
        if (std::any_of(args.begin(), args.end(), [](const QVariant& a) { return !a.isValid(); }))
            continue;
        // The slot may refuse through Mpris::refuse(); otherwise the reply,
        // with the slot's value if it returns one.
        mpris_->begin_call(message);
        const auto arg = [&](int k) {
            return k < args.size() ? QGenericArgument(args[k].typeName(), args[k].constData()) : QGenericArgument();
        };
        const QMetaType returns = method.returnMetaType();
        // A void slot gets an empty reply, while one with a value, such as GetTracksMetadata's
        // list of maps, gets that value.
        const bool has_value = returns.isValid() && returns.id() != QMetaType::Void;
        QVariant value = has_value ? QVariant(returns) : QVariant();
        const QGenericReturnArgument out =
            has_value ? QGenericReturnArgument(method.typeName(), value.data()) : QGenericReturnArgument();
        const bool invoked = method.invoke(adaptor, Qt::DirectConnection, out, arg(0), arg(1), arg(2));
        // The reply goes out only when invoke succeeded and the slot did not refuse, so a refused
        // call gets only its error.
        if (!mpris_->end_call() && invoked)
            QDBusConnection(mpris_->bus()).send(has_value ? message.createReply(value) : message.createReply());
        return invoked;
    }
    return false;
}
