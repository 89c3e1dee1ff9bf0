// Archibald's speech for each of the 200 levels, entry n - 1 for level n,
// each naming the grade of its level. Asterisks mark stage directions; the
// celebration removes them when it shows a speech. Written without accents,
// like the grade names they quote.
#include "tui/celebration.h"

namespace tui {

// celebrationSpeech reads entry level - 1 after clamping, so the entries must stay in level order;
// inserting or removing one shifts the speech of every later level. The size is fixed by the array
// type: extra entries fail to compile, and missing ones would be left as empty views at the end.
// The entries are views of string literals, which live for the whole program, so they can be
// handed out freely. Only the asterisk characters are removed when a speech is shown, so the
// wording inside them stays on screen.
const std::array<std::string_view, 200> archibaldCelebrationQuotes = {
    // 1
    "Ah, un Touriste Egare ! *ajuste son monocle* En 287 ans d'enseignement, j'ai vu des gobelins de "
    "niveau 1 ouvrir un terminal avec plus d'assurance que toi. Mon apprenti Grognak le Confus — un "
    "troll, litteralement un TROLL — a au moins eu la decence de grogner avant de taper n'importe quoi. "
    "Toi, tu regardes l'ecran comme si c'etait un grimoire ecrit en Elfique ancien. Allez, clique quelque "
    "part, n'importe ou, ca ne peut pas etre pire que ce que Grognak a fait en 1743.",
    // 2
    "Oh, un Lecteur de README ! *applaudit avec une lenteur insultante* Felicitations, tu as fait ce que "
    "TOUT LE MONDE est cense faire en premier. En l'an 1802, j'ai eu un eleve kobold qui ne savait pas "
    "lire du tout, et meme LUI a reussi a deviner le contenu d'un README en reniflant le parchemin. Tu es "
    "techniquement au-dessus d'un kobold analphabete. Accroche ca a ton mur, c'est le plus beau diplome "
    "que tu auras cette annee.",
    // 3
    "Un Cliqueur de Boutons ! *tapote ta tete comme un chiot* Ca me rappelle ce halfling que j'ai forme "
    "en 1876 — il cliquait sur tout ce qui brillait, y compris le sort d'auto-destruction de ma tour. "
    "Trois etages, pouf, volatilises. Au moins LUI avait l'excuse d'etre attire par les objets magiques. "
    "Toi, tu cliques sur 'Annuler' au lieu de 'Valider' parce que le bouton est plus gros. Gandalf n'est "
    "pas mort au Pont de Khazad-dum pour CA.",
    // 4
    "Un Stagiaire Perplexe ! *soupire si fort que trois bougies s'eteignent* Tu as le regard exact de mon "
    "apprenti gnome Fizzlebrok en 1791, le jour ou je lui ai demande de ranger la bibliotheque par ordre "
    "alphabetique. Il a range les livres par couleur, puis par odeur, puis il a pleure. Toi, tu fixes ce "
    "terminal comme s'il allait te mordre. Rassure-toi : il ne mord pas. Enfin, pas encore. Pose tes "
    "questions, petit, meme les plus betes. Surtout les plus betes, en fait, j'ai besoin de rire.",
    // 5
    "Copieur de Stack Overflow ! *essuie une larme de fierte tres ironique* Ah, l'art ancestral du "
    "Ctrl+C, Ctrl+V. En 1654, les moines copistes de ma bibliotheque passaient trente ans a recopier un "
    "seul grimoire a la main. Toi, tu recopies une reponse de 2011 en trois secondes, sans la lire, avec "
    "le 'EDIT: ne marche plus' inclus. Mon vieux collegue Elrond disait que la sagesse ne se copie pas. "
    "Il n'avait jamais vu un developpeur un vendredi a 17h59. Bravo, continue, mais lis au moins les "
    "commentaires.",
    // 6
    "Casseur de Build ! *contemple les ruines fumantes de la CI* Magnifique. Absolument magnifique. Il y "
    "a 200 ans, un apprenti dragon nomme Cendrillard a incendie l'aile est de ma tour en eternuant. Il a "
    "fallu dix ans pour tout reconstruire. Toi, tu as reussi a tout casser avec UNE seule ligne, un "
    "point-virgule orphelin et une confiance aveugle. Les nains de la Moria ont creuse trop profond ; "
    "toi, tu as pushe trop vite. Repare-moi ca avant que le Balrog de la prod ne se reveille.",
    // 7
    "Ecrivain de TODO ! *deroule un parchemin de trois metres couvert de TODO* Regarde ce que j'ai trouve "
    "dans ton code : 'TODO: refaire ca proprement', 'TODO: comprendre pourquoi ca marche', 'TODO: ne pas "
    "oublier le TODO du dessus'. En 1820, un barde elfe m'a promis une ballade en mon honneur. Il l'a "
    "notee sur sa liste de choses a faire. J'attends toujours. Toi au moins, tu es honnete sur tes "
    "intentions. Un jour, peut-etre, un de ces TODO deviendra un DONE. Les legendes le disent.",
    // 8
    "Googleur Professionnel ! *pianote sur une boule de cristal comme sur un clavier* Ah, la grande "
    "divination moderne : taper sa question dans une boite et prier. De mon temps, on consultait l'Oracle "
    "de Delphes, et il fallait gravir une montagne, sacrifier une chevre et attendre trois jours. Toi, tu "
    "as la reponse en 0,3 secondes et tu cliques quand meme sur la deuxieme page. Ce n'est pas de la "
    "magie, c'est de l'archeologie de forum. Mais je dois l'admettre : tu trouves des choses que meme mes "
    "grimoires ignorent.",
    // 9
    "Faiseur de Typos ! *ajuste ses lunettes et plisse les yeux* 'fucntion'. 'retrun'. 'cosnt'. C'est une "
    "incantation elfique ou tu as tape avec tes coudes ? En 1712, un sorcier de mon ordre a mal prononce "
    "un seul mot d'un sort de levitation et il a fait voler sa propre belle-mere jusqu'a la lune. Elle y "
    "est toujours, je crois. Tes fautes a toi ne font voler que le compilateur, mais le principe est le "
    "meme : une lettre de travers et l'univers se venge. Relis-toi, malheureux.",
    // 10
    "Lanceur de Console.log ! *se protege derriere un bouclier de parchemins* console.log('ici'), "
    "console.log('ici 2'), console.log('POURQUOI'), console.log('aaaaaa'). J'ai vu des sorciers "
    "communiquer avec les morts de facon plus structuree. Mais je vais te confier un secret, niveau 10 : "
    "en 1899, j'ai debuggue le sort de teleportation de Radagast en accrochant des clochettes a chaque "
    "etape. C'etait exactement la meme technique. Alors je ne juge pas. Enfin si, je juge un peu. Mais "
    "avec tendresse. Dix niveaux ! Tu n'es plus tout a fait un touriste, tu es un touriste qui a trouve "
    "la console.",
    // 11
    "Oublieur de Points-Virgules ! *brandit un point-virgule geant en bois* Tu vois ceci ? C'est un "
    "point-virgule. Il a protege des royaumes entiers. Il a separe des instructions qui, sans lui, se "
    "seraient entretuees. Et toi, tu l'abandonnes au bord de la ligne comme un chaton sous la pluie. En "
    "1760, un scribe distrait a oublie une virgule dans un traite de paix entre nains et elfes, et la "
    "guerre a dure quarante ans. Heureusement, ton linter est plus indulgent que les nains. Mets-le, ce "
    "point-virgule. Il ne t'a rien fait.",
    // 12
    "Commenteur de Code Mort ! *souleve un bloc de code commente avec des pincettes* Qu'est-ce que c'est "
    "que ce cimetiere ? Trois cents lignes commentees 'au cas ou'. Au cas ou quoi ? Au cas ou le code se "
    "releverait la nuit pour te hanter ? J'ai connu un necromancien, Mortimer le Pale, qui gardait lui "
    "aussi tous ses cadavres 'au cas ou'. Sa tour sentait tres mauvais. Git se souvient de tout, mon "
    "enfant, c'est meme son unique talent. Laisse les morts reposer en paix dans l'historique et libere "
    "ton fichier.",
    // 13
    "Pusheur sur Main ! *tombe de sa chaise, se releve, retombe* TU AS PUSHE SUR MAIN ? Directement ? "
    "Sans branche, sans revue, sans meme une priere ? En 287 ans, j'ai vu un hobbit voler un anneau a un "
    "dragon, j'ai vu un mage affronter un Balrog avec un baton, mais JAMAIS une telle temerite gratuite. "
    "Tes collegues vont recevoir une notification et ressentir un froid glacial dans la nuque. C'est "
    "exactement ce qu'ont ressenti les gens de Minas Tirith. Bon. Ca compile au moins ? Dis-moi que ca "
    "compile.",
    // 14
    "Createur de Conflits Git ! *regarde les chevrons <<<<<<< HEAD avec horreur* Ah, je reconnais ces "
    "symboles. Ce sont les runes de la discorde. En 1688, deux de mes apprentis ont recopie le meme "
    "grimoire en meme temps, chacun a sa facon, et quand il a fallu fusionner les deux versions, ils se "
    "sont battus en duel de sorts pendant trois jours. Toi, tu fais pareil avec tes collegues, mais en "
    "silence, par l'intermediaire de fichiers. Resous ca, et la prochaine fois, fais un pull avant de "
    "travailler. C'est le b.a.-ba de la paix entre les peuples.",
    // 15
    "Debuggueur du Dimanche ! *enfile un chapeau de plage par-dessus son chapeau pointu* Tu debugges "
    "quand les autres se reposent. Noble. Stupide, mais noble. En 1845, j'ai passe un dimanche entier a "
    "chercher pourquoi ma potion de jouvence me faisait pousser des plumes. C'etait une faute de frappe "
    "dans la recette : 'aile de poulet' au lieu de 'ail de poule'. Les bugs du dimanche sont les pires, "
    "parce qu'il n'y a personne pour te dire que la solution est evidente. Ferme ton laptop, va prendre "
    "l'air. Le bug sera encore la lundi. Il t'aime.",
    // 16
    "Formateur de JSON ! *contemple une accolade parfaitement indentee avec emotion* Enfin quelqu'un qui "
    "respecte les accolades. Sais-tu combien de grimoires illisibles j'ai vus ? Des JSON d'une seule "
    "ligne de quarante mille caracteres, sans une respiration. Un de mes eleves, Bartholomew le Compact, "
    "ecrivait tout sur une ligne pour economiser du parchemin. Il est mort etouffe sous ses propres "
    "virgules trainantes. Toi, tu alignes, tu indentes, tu fermes ce que tu ouvres. C'est peu, mais dans "
    "ce monde, c'est deja une forme de sagesse.",
    // 17
    "Aligneur de Divs ! *mesure l'ecran avec une regle enchantee* Centrer une div. La quete ultime. Plus "
    "ardue que de jeter l'Anneau dans la Montagne du Destin, et au moins Frodon savait ou aller. J'ai vu "
    "des archimages pleurer devant un 'margin: 0 auto' qui refusait d'obeir. En 1903, j'ai tente de "
    "centrer un tableau dans ma grande salle avec un sort de levitation ; il est parti dans le plafond. "
    "Toi, tu as dompte flexbox, ou au moins tu as trouve la bonne reponse sur un forum. Dans les deux "
    "cas, respect.",
    // 18
    "Dompteur de NPM ! *recule devant un dossier node_modules de la taille d'une montagne* Par la barbe "
    "de Durin, qu'est-ce que c'est que CA ? Trois cent mille fichiers pour afficher un bouton ? Les mines "
    "de la Moria etaient moins profondes. En 1777, j'ai invoque un familier pour m'aider a porter mes "
    "livres, il a invoque ses cousins, qui ont invoque leurs cousins, et j'ai fini avec quatre mille "
    "lutins dans ma cave. Voila ce qu'est une dependance transitive. Tu survis a ce chaos, petit "
    "dompteur. Je suis presque impressionne.",
    // 19
    "Chasseur de Null ! *brandit un filet a papillons vide* Undefined is not a function. Cannot read "
    "property of null. Les deux phrases les plus terrifiantes du monde moderne, bien pires que 'Vous ne "
    "passerez pas'. Tu les traques maintenant, ces valeurs fantomes, ces absences qui font tout exploser. "
    "J'ai connu un chasseur de spectres, Van Helsingue, qui disait que le plus dur n'est pas de tuer le "
    "monstre, mais de le trouver. Un null, c'est pareil : invisible jusqu'a ce qu'il te morde la "
    "production. Bonne chasse.",
    // 20
    "Survivant du Premier Sprint ! *sort une medaille en chocolat de sa poche* Tu as survecu ! Deux "
    "semaines de daily meetings, d'estimations en points de poker et de 'c'est presque fini' ! En 1834, "
    "j'ai envoye un groupe d'apprentis en quete de deux semaines pour trouver une mandragore. Ils sont "
    "revenus au bout de six mois avec un navet. C'est ca, un sprint : on promet une mandragore, on livre "
    "un navet, et tout le monde applaudit a la retro. Vingt niveaux ! Mange ta medaille, tu l'as meritee, "
    "et prepare-toi : le prochain sprint commence lundi.",
    // 21
    "Apprenti du Terminal ! *pose une main ridee sur ton epaule* Ah, te voila enfin devant l'ecran noir "
    "sans trembler. Le terminal, mon enfant, est le plus ancien des grimoires : pas de boutons, pas "
    "d'images, juste toi et tes incantations. En 1801, j'ai vu un jeune mage taper 'rm -rf' dans le "
    "mauvais dossier et effacer trois siecles d'archives elfiques. Il est devenu berger. Toi, tu "
    "commences a comprendre que chaque commande a un prix. Continue d'apprendre, Apprenti, mais par "
    "pitie, verifie toujours dans quel dossier tu te trouves.",
    // 22
    "Scribe du Git Log ! *deplie un parchemin interminable* 'fix', 'fix 2', 'fix final', 'fix final "
    "vraiment', 'jpp'. Ce sont tes messages de commit. Je les lis a voix haute pour l'eternite et j'ai un "
    "peu honte pour toi. Mais tu commences a t'y interesser, a relire l'historique, a chercher qui a fait "
    "quoi et pourquoi. C'est le debut de la sagesse. Les scribes de Minas Tirith tenaient les annales du "
    "royaume pendant des milliers d'annees. Toi, tu peux au moins tenir celles de ton depot pendant une "
    "semaine. Ecris des messages dignes de ce nom.",
    // 23
    "Cultivateur de Branches ! *arrose un bonsai en forme d'arbre Git* Une branche par fonctionnalite, "
    "une branche par correctif, une branche pour tester une idee a trois heures du matin... Tu as compris "
    "que l'arbre de Git doit grandir dans toutes les directions. Attention toutefois : j'ai connu un ent "
    "nomme Sylvebarbe — oui, CE Sylvebarbe — qui laissait pousser ses branches sans jamais les tailler. "
    "Il a fallu quatre siecles pour demeler sa couronne. Fusionne, supprime, taille. Un bon jardinier "
    "sait aussi couper, Cultivateur.",
    // 24
    "Herboriste du CSS ! *renifle une feuille de style comme un grand cru* Je sens des notes de "
    "!important, un soupcon de z-index 9999 et un arriere-gout de float: left oublie depuis 2014. Tu "
    "melanges tes proprietes comme une herboriste ses potions, sans toujours savoir ce qui va se passer. "
    "En 1866, ma cousine Mirabelle a melange de la belladone et du gingembre et a change de couleur pour "
    "dix ans. Le CSS, c'est pareil : une cascade imprevisible ou le dernier arrive gagne. Tu commences a "
    "sentir les plantes, Herboriste. C'est bon signe.",
    // 25
    "Bricoleur d'API ! *examine un appel fetch entoure de ruban adhesif* Ca tient avec quoi, ca ? Du "
    "scotch, un try-catch vide et beaucoup d'espoir ? Tu as branche ton code sur le monde exterieur et le "
    "monde exterieur t'a repondu un 500 sans explication. Bienvenue. En 1780, j'ai envoye un corbeau "
    "messager a un roi nain pour negocier un pret de livres. Le corbeau est revenu avec une reponse en "
    "nain ancien, un timeout de six mois et une facture. Les API, c'est ca depuis toujours. Continue de "
    "bricoler, tu finiras par comprendre les codes de statut.",
    // 26
    "Dechiffreur de Regex ! *tient un parchemin a l'envers, puis a l'endroit, puis abandonne* "
    "^(?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*$. Tu LIS ca ? Volontairement ? Meme les runes de la Porte de la "
    "Moria etaient plus accueillantes, et il suffisait de dire 'ami' pour entrer. En 1722, un de mes "
    "confreres a tente de traduire une regex en elfique. Il parle maintenant uniquement en barres "
    "obliques inversees. Toi, tu dechiffres ces hieroglyphes sans perdre la raison, ou alors tu la caches "
    "tres bien. Respect, Dechiffreur. Et documente-les, pour l'amour de Merlin.",
    // 27
    "Apprivoiseur de Promises ! *tend la main vers une promesse qui s'enfuit* Une Promise, c'est comme un "
    "serment de nain : elle sera tenue, ou rejetee, mais jamais dans l'ordre que tu crois. Tu as compris "
    "then, catch, et meme async/await, ce sucre syntaxique qui fait croire aux apprentis que le temps est "
    "lineaire. En 1811, un mage m'a promis de me rendre mon grimoire 'des que possible'. Il est toujours "
    "en etat pending. Toi, au moins, tu geres tes rejets. C'est plus que ce que je peux dire de la "
    "plupart des rois que j'ai conseilles.",
    // 28
    "Constructeur de Composants ! *empile des cubes de bois avec application* Un composant ici, un "
    "composant la, des props qui descendent, des evenements qui remontent... Tu batis comme les nains "
    "batissaient Erebor : pierre par pierre, salle par salle. Attention cependant a ne pas creuser trop "
    "profond, car un composant imbrique dans quarante autres finit toujours par reveiller quelque chose "
    "de terrible. En 1905, j'ai construit une tour modulaire ou chaque etage etait reutilisable. Le "
    "troisieme etage a fini dans la cuisine. Continue, Constructeur, mais nomme bien tes pieces.",
    // 29
    "Tisserand de Routes ! *deroule une carte pleine de chemins qui se croisent* "
    "/users/:id/posts/:postId/comments. Tu tisses des chemins dans ton application comme les elfes "
    "tissaient leurs capes de Lorien. Chaque route menant a sa page, chaque page a sa route, et quelque "
    "part un 404 qui attend le voyageur egare. J'ai connu un cartographe, Bilbon le Vieux, qui dessinait "
    "des cartes si precises qu'on pouvait y trouver des chemins qui n'existaient pas encore. Tes routes a "
    "toi existent au moins. La plupart. Bravo, Tisserand, et pense aux redirections.",
    // 30
    "Gardien du Linter ! *tape sur une enorme balance avec son baton* Ordre ! ORDRE ! Les espaces contre "
    "les tabulations, les guillemets simples contre les doubles, les points-virgules contre le vide... Tu "
    "as pris parti, et tu fais respecter la loi. En 1650, j'ai preside le grand conseil qui devait "
    "decider si les grimoires s'ecrivaient de gauche a droite ou de droite a gauche. Les debats ont dure "
    "onze ans. Trente niveaux ! Tu n'es plus un simple eleve, tu es le gardien des regles que les autres "
    "ignorent. Ils te detestent un peu. C'est le prix de la justice.",
    // 31
    "Invocateur de Hooks ! *trace un cercle magique autour d'un useEffect* useState, useEffect, "
    "useMemo... Tu invoques des esprits a chaque rendu, et tu commences meme a comprendre le tableau de "
    "dependances, cette formule occulte qui decide si le demon se reveille une fois ou dix mille fois. En "
    "1790, un invocateur de mon ordre a oublie une condition dans son cercle et a fait apparaitre le meme "
    "diablotin en boucle infinie. On l'a retrouve enseveli sous une montagne de diablotins identiques. "
    "Surveille tes dependances, Invocateur. Les boucles infinies ne pardonnent pas.",
    // 32
    "Cartographe du DOM ! *deplie un arbre genealogique gigantesque* Parent, enfant, frere, cousin au "
    "cinquieme degre d'une div oubliee... Tu navigues dans l'arbre du document comme un elfe dans la "
    "foret de Fangorn. Tu sais ou se cache chaque noeud, tu sais pourquoi ce bouton est invisible, tu as "
    "meme ouvert l'inspecteur de ton plein gre. En 1843, j'ai tente de dresser l'arbre genealogique "
    "complet des hobbits de la Comte. J'ai abandonne au troisieme Sacquet. Toi, tu t'accroches. Le DOM "
    "n'a plus de secrets pour toi. Enfin, presque.",
    // 33
    "Eclaireur de Logs ! *brandit une lanterne dans une caverne de texte* Des milliers de lignes, des "
    "timestamps, des niveaux INFO, WARN, ERROR, et quelque part au milieu, la seule ligne qui compte. Tu "
    "avances dans les logs comme un eclaireur rodeur dans les terres sauvages, lisant les traces laissees "
    "par le systeme. Aragorn savait dire combien d'orques etaient passes par la en regardant l'herbe "
    "couchee. Toi, tu sais dire quel service a plante en regardant un stack trace. C'est presque aussi "
    "noble. Continue, Eclaireur, et apprends a filtrer avec grep.",
    // 34
    "Brasseur de Variables ! *remue un chaudron d'ou s'echappent des noms de variables* data, data2, "
    "temp, tempFinal, x, xx, lolilol... Je vois ce que tu brasses dans ce chaudron. Mais je vois aussi "
    "que tu commences a nommer tes ingredients correctement : userCount, isLoading, maxRetries. Le nom "
    "est le debut de toute magie, mon enfant. Dans mon ordre, un sort mal nomme est un sort dangereux. En "
    "1755, un alchimiste a etiquete 'sucre' un bocal de poudre explosive. Le the de cinq heures fut "
    "memorable. Nomme bien tes potions, Brasseur.",
    // 35
    "Forgeron de Fonctions ! *frappe un marteau invisible sur une enclume de code* Clang ! Une fonction "
    "pure. Clang ! Une fonction qui ne fait qu'une seule chose. Clang ! Une fonction de quatre cents "
    "lignes que tu vas decouper, n'est-ce pas ? N'EST-CE PAS ? Les forgerons d'Eregion ont forge des "
    "anneaux de pouvoir, et tu sais comment ca a fini. Toi, tu forges des fonctions, et c'est plus utile. "
    "En 1688, mon maitre forgeron m'a appris qu'une bonne lame est courte, equilibree et bien nommee. Les "
    "fonctions, c'est pareil. Forge, Forgeron, forge.",
    // 36
    "Assembleur de Props ! *compte des props sur ses doigts, manque de doigts* Quinze props ? Pour un "
    "bouton ? Tu fais passer des proprietes de composant en composant comme un seau d'eau dans une chaine "
    "d'incendie, sur douze niveaux, sans jamais en perdre une goutte. C'est impressionnant et terrifiant. "
    "En 1822, j'ai transmis un message par chaine de gobelins a travers toute la Terre du Milieu. Il est "
    "arrive, mais completement deforme : 'attaquez a l'aube' etait devenu 'achetez des baubles'. Tes "
    "props arrivent intactes. Bravo, Assembleur. Regarde du cote du contexte, un jour.",
    // 37
    "Polisseur de Types ! *frotte un type avec un chiffon jusqu'a ce qu'il brille* string, number, "
    "boolean, et ce superbe type generique que tu as ecrit hier et que personne, toi compris, ne comprend "
    "plus aujourd'hui. Tu polis tes types comme un joaillier nain polit l'Arkenstone. Chaque any que tu "
    "elimines est une petite victoire sur le chaos. En 1730, j'ai classe ma bibliotheque par types de "
    "grimoires, et j'ai enfin retrouve mon livre de recettes de tartes. Les types, c'est l'ordre dans le "
    "chaos. Continue de polir, Polisseur. Et bannis any.",
    // 38
    "Architecte Junior ! *deroule des plans dessines au crayon avec beaucoup de ratures* Tu commences a "
    "dessiner des boites et des fleches. Des couches, des services, des dependances qui vont dans le bon "
    "sens, enfin, la plupart du temps. C'est touchant. Les architectes de Gondor ont mis des siecles a "
    "batir Minas Tirith, sept niveaux, chacun plus haut que l'autre. Toi, tu as dessine trois boites et "
    "une base de donnees, et tu as deja envie de tout refaire en microservices. Resiste, Architecte "
    "Junior. La simplicite est la premiere vertu des grands batisseurs.",
    // 39
    "Navigateur de Docs ! *ouvre une documentation officielle avec une reverence exageree* Tu lis la "
    "documentation. LA DOCUMENTATION. Avant de poser la question. Sais-tu combien de mes eleves, en 287 "
    "ans, ont ouvert le grimoire avant d'invoquer le sort ? Onze. Tu es le douzieme. Les autres "
    "preferaient tenter au hasard et me demander ensuite pourquoi leur chat avait deux tetes. En 1799, un "
    "elfe m'a dit que la documentation etait pour les faibles ; il a fini transforme en tabouret. "
    "Navigue, Navigateur, les docs sont ta boussole. Et ton bouclier.",
    // 40
    "Premier de la PR ! *fait sonner une cloche de ceremonie* Ta Pull Request a ete acceptee du premier "
    "coup ! Aucune demande de changement, aucun commentaire passif-agressif, juste un 'LGTM' et un petit "
    "emoji pouce ! Sais-tu combien c'est rare ? En 1860, j'ai soumis mon traite sur les sorts de "
    "rangement au conseil des mages. Ils ont demande quarante-trois modifications, dont une sur la "
    "couleur de l'encre. Quarante niveaux ! Tu es une etoile montante, Premier de la PR. Profite de ce "
    "moment, la prochaine PR aura trois cents commentaires.",
    // 41
    "Artisan du Code ! *pose son baton et t'observe en silence un long moment* Hmm. Ton code est... "
    "propre. Lisible. On dirait presque qu'un humain l'a ecrit pour d'autres humains. J'ai connu des "
    "artisans elfes qui passaient un siecle sur une seule harpe, jusqu'a ce que chaque corde sonne juste. "
    "Tu n'en es pas la, mais tu as compris que le code n'est pas seulement une machine qui tourne : c'est "
    "un objet qu'on fabrique avec soin. En 1701, mon maitre disait que l'artisan se reconnait a ce qu'il "
    "ne laisse pas trainer. Tu ne laisses plus trainer. Bravo, Artisan du Code.",
    // 42
    "Sculpteur de Schemas ! *caresse une table de base de donnees comme une statue de marbre* Cles "
    "primaires, cles etrangeres, index, contraintes d'unicite... Tu tailles ta base de donnees comme un "
    "sculpteur taille le marbre, en enlevant tout ce qui n'est pas le modele. Je me souviens d'un "
    "apprenti qui stockait tout dans une seule colonne 'data' de type texte. Il pensait etre flexible. Il "
    "etait surtout perdu. En 1750, les nains de Khazad-dum avaient un registre de leurs tresors si bien "
    "structure que Smaug lui-meme aurait pu le consulter. Tu es sur la bonne voie, Sculpteur de Schemas.",
    // 43
    "Alchimiste du State ! *agite une fiole dont le contenu change de couleur a chaque clic* Le state ! "
    "La substance la plus instable de l'univers connu ! Tu le stockes, tu le derives, tu le synchronises "
    "entre quatre composants qui veulent tous avoir raison... En 1614, Nicolas Flamel m'a confie qu'il "
    "avait trouve la pierre philosophale, mais qu'il ne savait plus dans quel composant il l'avait "
    "rangee. C'est exactement ton probleme. Mais tu progresses : tu ne dupliques plus ton state partout. "
    "Enfin, moins. La transmutation est en cours, Alchimiste du State.",
    // 44
    "Mecanicien du Build ! *sort d'une machine a vapeur couverte de cambouis* Webpack, Vite, esbuild, "
    "Rollup, Babel, et des fichiers de configuration plus longs que le Silmarillion. Tu mets les mains "
    "dans le moteur, et le moteur tourne ! En 1888, j'ai construit une machine a ranger les livres "
    "automatiquement. Elle fonctionnait parfaitement jusqu'a ce qu'un gobelin y mette un sandwich. Ton "
    "build, c'est pareil : la moindre miette et tout s'arrete. Mais tu sais maintenant ou chercher. Tu "
    "lis les erreurs de compilation sans paniquer. Respect, Mecanicien du Build.",
    // 45
    "Horloger des Crons ! *ouvre une montre a gousset pleine de petites etoiles* Cinq etoiles, une etoile "
    "par unite de temps, et toute la magie du monde dans '0 3 * * 1'. Tu parles le langage des horloges, "
    "celui qui fait se reveiller les taches pendant que tout le monde dort. En 1666, j'ai programme un "
    "sort pour arroser mes mandragores chaque lundi a l'aube. J'ai inverse les champs. Il a plu dans ma "
    "chambre tous les jours a trois heures du matin pendant un an. Tes crons, au moins, se reveillent a "
    "l'heure prevue. La plupart du temps. Bravo, Horloger.",
    // 46
    "Jardinier de Repos ! *taille une haie de depots avec des ciseaux d'argent* Des depots bien ranges, "
    "des README a jour, des branches mortes supprimees, un .gitignore digne de ce nom... Tu jardines tes "
    "projets comme Sam Gamegie jardinait la Comte. Et crois-moi, Sam etait le vrai heros de cette "
    "histoire, pas celui avec l'anneau. En 1812, j'avais un jardin de grimoires si mal entretenu que des "
    "champignons y ont pousse, puis des gobelins, puis un royaume de gobelins. Tes depots a toi sont "
    "propres et fleuris. Continue, Jardinier de Repos. Sam serait fier.",
    // 47
    "Cuisinier du Deploy ! *goute une cuillere de production et grimace un peu* Tu mets les plats en "
    "production ! Chaud, bouillant, parfois pas tout a fait cuit, mais servi a l'heure. Le deploiement, "
    "c'est la cuisine d'un grand banquet : tout le monde voit le plat, personne ne voit l'incendie en "
    "cuisine. En 1799, j'ai prepare le banquet d'anniversaire de Bilbon. Cent onze invites, six cents "
    "tartes, un feu d'artifice de Gandalf qui a brule la nappe. Mais tout le monde se souvient d'une fete "
    "reussie. C'est ca, un bon deploy. Continue, Cuisinier, et garde toujours un rollback au chaud.",
    // 48
    "Bibliothecaire d'Imports ! *me regarde, regarde tes imports, se reconnait* Enfin un confrere ! Tu "
    "ranges tes imports comme je range mes grimoires : les bibliotheques externes en haut, les modules "
    "internes ensuite, les chemins relatifs a la fin, et pas un seul import inutilise. Sais-tu combien "
    "d'eleves importent lodash entier pour utiliser une seule fonction ? C'est comme emprunter toute ma "
    "bibliotheque pour lire une page. En 1732, j'ai chasse un lecteur qui voulait emporter l'aile nord "
    "pour une citation. Toi, tu prends ce qu'il faut. Bienvenue dans la confrerie.",
    // 49
    "Equilibriste des Versions ! *marche sur une corde raide au-dessus d'un gouffre de semver* Version "
    "2.3.1, compatible avec 2.x mais pas avec 2.3.0 a cause d'un correctif qui casse tout... Tu danses "
    "sur le fil des numeros de version comme un funambule au-dessus des flammes du Mordor. Peer "
    "dependencies, lockfiles, conflits de versions majeures... En 1844, j'ai voulu mettre a jour mon sort "
    "de lumiere vers la version 2. La version 2 exigeait une baguette version 3, qui exigeait un bras "
    "version 4. Tu tiens l'equilibre. Ne regarde pas en bas, Equilibriste.",
    // 50
    "Traducteur de Stack Traces ! *s'incline, pour de vrai, pour la premiere fois* Cinquante niveaux. Tu "
    "lis ces murs de texte rouge que le commun des mortels fuit en hurlant, et tu y trouves la ligne, LA "
    "ligne, celle de ton code, enfouie sous quarante frames de framework. Tu traduis la langue des "
    "machines mourantes comme les sages de Fondcombe traduisaient les runes lunaires, qui "
    "n'apparaissaient qu'a la lumiere d'une lune de meme forme. En 1777, j'ai passe une nuit entiere a "
    "dechiffrer le dernier message d'un golem en panne. Il disait : 'NullPointerException'. J'ai pleure. "
    "Toi, tu ne pleures plus. Tu lis, tu comprends, tu corriges. Mi-parcours de la premiere centaine, "
    "Traducteur de Stack Traces. Mes moqueries commencent a manquer de munitions, et ca, crois-moi, c'est "
    "un compliment.",
    // 51
    "Dompteur de Containers ! *fait claquer un fouet au-dessus d'une baleine bleue* Docker ! Les "
    "containers ! Des petites boites qui contiennent d'autres boites qui contiennent un systeme entier, "
    "juste pour que 'ca marche sur ma machine' devienne 'ca marche sur toutes les machines'. Tu as dompte "
    "la baleine. En 1806, j'ai tente de ranger ma bibliotheque dans des malles identiques pour la "
    "transporter. J'ai oublie d'y mettre les etageres. Arrivees a destination, les malles contenaient des "
    "livres, mais rien pour les poser. Voila pourquoi on ecrit un Dockerfile complet. Bravo, Dompteur de "
    "Containers.",
    // 52
    "Acrobate du Rebase ! *fait un saut perilleux arriere et retombe sur ses pieds, surpris lui-meme* git "
    "rebase -i HEAD~12, squash, fixup, reword, drop... Tu reecris l'histoire ! Comme les chroniqueurs de "
    "Numenor, qui modifiaient les annales selon l'humeur du roi. C'est un pouvoir immense, et dangereux : "
    "un rebase rate sur une branche partagee, et c'est tout le royaume qui sombre dans l'abime. En 1744, "
    "j'ai modifie mon propre journal pour effacer une soiree embarrassante chez les elfes. Les elfes, "
    "eux, s'en souviennent encore. Fais attention a ne rebaser que ce qui est a toi, Acrobate.",
    // 53
    "Detective de Bugs ! *allume une pipe et enfile un chapeau de chasse a carreaux* Elementaire, mon "
    "cher apprenti. Le bug n'est pas la ou tout le monde regarde. Il est dans le cache, ou dans le fuseau "
    "horaire, ou dans ce fichier de configuration que personne n'a ouvert depuis 2019. Tu as appris a "
    "raisonner : reproduire, isoler, eliminer l'impossible, et ce qui reste, aussi improbable soit-il, "
    "est la verite. En 1891, j'ai aide un detective de Baker Street sur une affaire de grimoire vole. Le "
    "coupable etait un chat. C'est toujours le chat. Ou le cache. Bravo, Detective de Bugs.",
    // 54
    "Stratege du Cache ! *deplace des pions sur une carte de la memoire* Il n'y a que deux choses "
    "difficiles en informatique : l'invalidation du cache, le nommage des choses, et les erreurs de "
    "decalage d'un. Tu as choisi la plus vicieuse des trois. Tu sais maintenant quoi garder, combien de "
    "temps et quand tout jeter. En 1703, j'ai garde en memoire le chemin vers la bibliotheque de "
    "Fondcombe. Les elfes avaient deplace la porte en 1702. Je me suis cogne contre un mur pendant un "
    "siecle. C'est ca, un cache perime. Joue bien tes coups, Stratege du Cache.",
    // 55
    "Maitre du .env ! *verrouille un coffre a sept serrures* Les secrets. Les cles d'API, les mots de "
    "passe, les jetons d'acces. Tu les gardes enfin hors de ton code, dans ce petit fichier que tu "
    "n'ajoutes JAMAIS au depot. N'est-ce pas ? Tu ne l'as jamais ajoute ? Bien. En 1699, un mage de mon "
    "ordre a grave le mot de passe de la tresorerie sur la porte de la tresorerie, 'pour ne pas "
    "l'oublier'. Les gobelins, eux, ne l'ont pas oublie non plus. Tu as compris que le secret le mieux "
    "garde est celui qui ne voyage pas. Bravo, Maitre du .env.",
    // 56
    "Jongleur d'Async ! *lance trois boules de cristal en l'air, en rattrape quatre* Promise.all, "
    "Promise.race, des callbacks dans des callbacks, des evenements qui arrivent dans le desordre et un "
    "await oublie qui fait tout partir en vrille... Tu jongles avec le temps lui-meme. En 1828, un "
    "jongleur du cirque de Bree m'a montre un numero avec sept torches enflammees. Impressionnant, "
    "jusqu'a ce qu'il eternue. Ton code asynchrone, c'est pareil : magnifique tant que rien ne tombe en "
    "meme temps. Mais tu rattrapes tout, et dans le bon ordre. Chapeau, Jongleur d'Async.",
    // 57
    "Tisserand de Middlewares ! *tisse une toile dont chaque fil est une fonction next()* La requete "
    "entre, traverse l'authentification, la journalisation, la compression, la gestion des erreurs, et "
    "ressort de l'autre cote, transformee. Tu tisses des couches invisibles que personne ne voit mais "
    "dont tout depend, comme les araignees de la Foret Noire tissaient leurs pieges. En 1776, j'ai "
    "installe sept sorts de protection successifs a l'entree de ma bibliotheque. Le facteur n'est jamais "
    "arrive jusqu'a moi. Attention a l'ordre de tes fils, Tisserand de Middlewares. Il compte plus que "
    "tout.",
    // 58
    "Pilote de Pipelines ! *enfile des lunettes d'aviateur et des gants de cuir* Lint, tests, build, "
    "analyse de securite, deploiement en pre-production, approbation, production. Chaque etape un voyant, "
    "chaque voyant vert, et toi aux commandes. Tu pilotes ta chaine d'integration comme les Grands Aigles "
    "pilotaient au-dessus des Montagnes Brumeuses. En 1903, les freres Wright m'ont demande conseil pour "
    "leur premier vol. Je leur ai dit d'ajouter un test unitaire. Ils ne m'ont pas ecoute, et pourtant "
    "ils ont vole. Toi, tu as les tests ET le vol. Bravo, Pilote de Pipelines.",
    // 59
    "Cartographe de Migrations ! *trace des fleches entre d'anciennes et de nouvelles cartes* Renommer "
    "une colonne sans rien casser, deplacer des millions de lignes pendant que les utilisateurs dorment, "
    "prevoir le retour en arriere au cas ou... Tu cartographies les grandes migrations de tes donnees "
    "comme les elfes cartographiaient leur depart vers les Terres Immortelles : avec soin, par etapes, et "
    "sans jamais laisser personne derriere. En 1821, j'ai demenage ma bibliotheque sans plan. On a "
    "retrouve le rayon poesie dans un puits. Tes migrations, elles, arrivent a bon port. Bravo, "
    "Cartographe.",
    // 60
    "Gardien des Tests ! *pose solennellement un bouclier devant toi* Soixante niveaux. Tu ecris des "
    "tests. Pas pour faire plaisir a la couverture de code, pas parce qu'on te l'a demande, mais parce "
    "que tu as compris qu'un test est un serment : 'ceci marchait, et je saurai si un jour ca ne marche "
    "plus'. Les gardiens de la Porte Noire veillaient jour et nuit pour que rien ne passe sans etre vu. "
    "Toi, tu veilles pour que rien ne casse sans que tu le saches. En 1855, j'aurais donne ma barbe pour "
    "un test qui m'aurait prevenu avant que mon sort de chauffage ne brule l'aile ouest. Tu es un "
    "rempart, Gardien des Tests.",
    // 61
    "Enchanteur de Queries ! *murmure une incantation SQL, et les donnees viennent docilement* SELECT, "
    "JOIN, GROUP BY, et meme ces requetes imbriquees que les mortels fuient. Tu parles a la base de "
    "donnees, et elle te repond sans bouder. Tu as meme compris pourquoi ta requete de la semaine "
    "derniere mettait quarante secondes : un index oublie, le sort le plus classique du monde. En 1738, "
    "j'ai demande a mon catalogue magique tous les grimoires rouges ecrits par des nains gauchers. Il m'a "
    "repondu au bout de trois ans. Toi, tu l'aurais eu en trois millisecondes. Bravo, Enchanteur de "
    "Queries.",
    // 62
    "Virtuose du Terminal ! *s'assied et ecoute tes frappes au clavier comme un concerto* Des pipes, des "
    "redirections, des boucles en une ligne, grep, sed, awk, et cette recherche inversee dans "
    "l'historique que tu maitrises les yeux fermes. Tu joues du terminal comme Maglor jouait de la harpe "
    "sur les rivages du monde. Il y a quarante niveaux, tu tremblais devant l'ecran noir. Aujourd'hui, "
    "c'est lui qui tremble devant toi. En 1779, j'ai vu un nain ouvrir une porte enchantee en tapant sur "
    "la pierre avec le bon rythme. Tu fais la meme chose avec un clavier. Virtuose du Terminal, joue "
    "encore.",
    // 63
    "Tacticien du Merge ! *etale une carte de bataille couverte de branches qui convergent* Merge commit, "
    "squash, fast-forward, rebase and merge... Tu choisis ta strategie selon le terrain, comme un general "
    "choisit ses manoeuvres. Tu sais quand fusionner tot pour eviter les conflits et quand attendre que "
    "la branche soit mure. En 1691, j'ai conseille deux armees de nains qui devaient se rejoindre au meme "
    "col. L'une avait pris un raccourci, l'autre le chemin historique. La jonction fut sanglante. Tes "
    "fusions a toi se passent en douceur. Tacticien du Merge, Git a trouve son general.",
    // 64
    "Chirurgien du Hotfix ! *enfile un masque et des gants sous une lumiere crue* Vendredi, dix-neuf "
    "heures, la production saigne. Tout le monde panique, sauf toi. Tu ouvres, tu isoles la blessure, tu "
    "recouds en trois lignes, tu testes, tu deploies, et le patient respire de nouveau. En 1866, j'ai "
    "soigne un dragon qui avait avale une armure entiere. Il fallait intervenir vite, precisement, sans "
    "reveiller la bete. Je n'ai jamais eu les mains aussi moites. Toi, tu restes calme. Tu n'es plus un "
    "apprenti, tu es celui qu'on appelle quand tout brule. Chirurgien du Hotfix, le bloc est a toi.",
    // 65
    "Compositeur de Hooks ! *dirige un orchestre de fonctions avec sa baguette* Tu ne te contentes plus "
    "d'utiliser des hooks, tu en ecris ! useDebounce, useLocalStorage, useCeQueTuVeux... Tu composes des "
    "melodies reutilisables que d'autres vont jouer sans savoir comment elles fonctionnent. C'est le "
    "propre des grands compositeurs. La musique des Ainur a cree le monde, dit-on, chaque theme "
    "s'entrelacant avec les autres. Ta musique a toi cree des composants. C'est plus modeste, mais c'est "
    "deja ca. En 1842, j'ai compose un hymne pour ma bibliotheque. Les livres se sont enfuis. Les tiens "
    "restent. Bravo, Compositeur.",
    // 66
    "Ingenieur de Worktrees ! *ouvre plusieurs portes identiques qui menent a des pieces differentes* Une "
    "branche, un dossier. Une autre branche, un autre dossier. Et toi, qui passes de l'un a l'autre sans "
    "jamais perdre ce que tu faisais, sans stash, sans 'attends je commite vite fait'. Tu as decouvert "
    "les worktrees, ce sortilege que meme de vieux sorciers ignorent. En 1874, j'ai tente de travailler "
    "sur deux grimoires a la fois sur le meme pupitre. J'ai fini par ecrire une recette de soupe dans mon "
    "traite d'astronomie. Tu as des pupitres separes, toi. Bravo, Ingenieur de Worktrees.",
    // 67
    "Stratege du Refacto ! *range un champ de bataille de code sans que la bataille ne s'arrete* "
    "Refactoriser sans casser. Changer la structure sans changer le comportement. Petit pas par petit "
    "pas, test apres test, jusqu'a ce que ce vieux module de deux mille lignes devienne six fichiers "
    "lisibles. Tu as compris que le grand nettoyage ne se fait pas en une nuit, mais en cent petits "
    "commits. En 1728, j'ai voulu reorganiser toute ma bibliotheque en un week-end. J'ai perdu trois "
    "apprentis dans les rayonnages. Toi, tu avances methodiquement. Stratege du Refacto, ton code te "
    "remercie.",
    // 68
    "Architecte de Schemas ! *deroule un plan si detaille qu'on y voit les boulons* Tu ne sculptes plus "
    "tes tables une par une, tu concois des systemes entiers de donnees : normalisation, denormalisation "
    "choisie, evolutions prevues des annees a l'avance. Tu sais quelle requete sera lente avant meme "
    "qu'elle ne soit ecrite. Les architectes d'Osgiliath batissaient des ponts qui devaient tenir des "
    "millenaires. Ils ont tenu jusqu'a ce qu'on les fasse sauter, mais ce n'etait pas un defaut de "
    "conception. En 1800, j'ai dessine les archives de Minas Tirith. Elles tiennent encore. Bravo, "
    "Architecte de Schemas.",
    // 69
    "Maitre des Previews ! *regarde dans une boule de cristal qui montre une URL* Chaque branche a sa "
    "propre adresse, son propre serveur, son petit monde a part ou l'on peut tout essayer sans rien "
    "casser. Tu as compris la puissance des previews : montrer avant de fusionner, tester avant de "
    "livrer, voir avant de croire. Galadriel avait un miroir qui montrait ce qui etait, ce qui avait ete "
    "et ce qui pourrait etre. Toi, tu as des URLs. C'est moins poetique, mais bien plus fiable. En 1860, "
    "j'aurais tue pour une preview de mon sort de meteo. Maitre des Previews, la branche est belle.",
    // 70
    "Dompteur de Race Conditions ! *tente de rattraper deux chevaux qui courent en sens inverse* Deux "
    "operations, un meme etat, et un ordre d'arrivee qui change une fois sur mille. Le bug le plus "
    "sournois de tous, celui qui ne se montre jamais quand on le cherche. Et toi, tu l'as dompte ! "
    "Verrous, files, operations atomiques, tu as tout essaye et tu as trouve. En 1703, deux de mes "
    "apprentis ont voulu emprunter le meme grimoire au meme instant. Ils l'ont dechire en deux, et chacun "
    "a lu la moitie d'un sort de metamorphose. Les resultats furent... poilus. Soixante-dix niveaux ! "
    "Bravo, Dompteur de Race Conditions.",
    // 71
    "Oracle des Performances ! *consulte des graphiques qui flottent dans la fumee* Temps de reponse, "
    "percentile 99, memoire, boucles imbriquees cachees dans un rendu... Tu ne devines plus ou ton code "
    "est lent, tu le MESURES, et ensuite seulement tu corriges. C'est la difference entre un charlatan et "
    "un oracle. Les oracles de Numenor lisaient l'avenir dans les etoiles ; toi, tu le lis dans les "
    "profils de performance, et tu te trompes beaucoup moins souvent. En 1735, j'ai optimise ma lecture "
    "en lisant plus vite. J'ai tout oublie. Tu as choisi la bonne methode. Oracle des Performances, je "
    "t'ecoute.",
    // 72
    "Chevalier du Code Review ! *t'adoube avec une regle de bureau* Tu relis le code des autres avec "
    "honneur et courtoisie. Tes commentaires sont precis, bienveillants, et tu sais distinguer ce qui est "
    "grave de ce qui est une affaire de gout. Tu ne dis plus 'c'est nul', tu dis 'as-tu pense a ce cas "
    "limite ?'. Les chevaliers du Rohan chargeaient ensemble, et c'est ensemble qu'ils gagnaient. En "
    "1821, j'ai relu le traite d'un confrere en ne notant que les fautes d'orthographe. Il y avait un "
    "dragon dans le chapitre trois, et je ne l'ai pas vu. Toi, tu vois les dragons. Chevalier du Code "
    "Review, leve-toi.",
    // 73
    "Pilote du Feature Flag ! *actionne des interrupteurs sur un tableau de bord magique* Allume pour dix "
    "pour cent des utilisateurs, eteint pour les autres, active pour l'equipe interne, desactive "
    "d'urgence si ca se passe mal. Tu livres du code sans le lancer, tu le lances sans le livrer. C'est "
    "de la haute sorcellerie ! En 1811, j'ai invente un sort de lumiere qu'on pouvait allumer piece par "
    "piece. J'ai oublie de l'eteindre dans la cave pendant soixante ans, et des champignons lumineux y "
    "ont fonde une civilisation. N'oublie pas de nettoyer tes flags, Pilote du Feature Flag. Les "
    "champignons guettent.",
    // 74
    "Alchimiste du Bundle ! *fait bouillir un chaudron qui retrecit a vue d'oeil* Tree shaking, code "
    "splitting, compression, chargement a la demande... Tu transformes des montagnes de JavaScript en "
    "petits paquets legers qui arrivent chez l'utilisateur avant qu'il n'ait eu le temps de s'ennuyer. "
    "C'est la vraie transmutation ! Le plomb devient or, les megaoctets deviennent kilooctets. En 1651, "
    "j'ai tente de reduire ma bibliotheque pour la faire tenir dans une poche. Elle y tient, mais il faut "
    "une loupe pour lire. Ton bundle, lui, reste lisible par le navigateur. Alchimiste du Bundle, ta "
    "pierre philosophale est un fichier de config.",
    // 75
    "Capitaine du CI/CD ! *se tient a la barre d'un navire qui fend des vagues de commits* Chaque commit "
    "embarque, traverse les tests, passe le build, et arrive en production sans que personne n'ait a "
    "souffler dans les voiles. Tu as automatise la traversee ! Les capitaines de Pelargir menaient leurs "
    "flottes sur l'Anduin par tous les temps. Toi, tu menes les tiennes par tous les vendredis. En 1799, "
    "j'ai confie ma bibliotheque a un equipage de lutins pour la transporter par bateau. Ils ont livre "
    "les livres a la mauvaise bibliotheque, mais a l'heure. Ton pipeline, lui, livre au bon endroit. Cap "
    "sur la prod, Capitaine.",
    // 76
    "Forgeron d'Abstractions ! *presente une enclume sur laquelle repose... une interface* Tu ne forges "
    "plus des fonctions, tu forges des concepts. Des interfaces, des couches, des generalisations qui "
    "permettent a dix cas particuliers de vivre sous le meme toit. Attention toutefois, Forgeron : "
    "Celebrimbor aussi voulait forger l'abstraction ultime, un anneau pour les gouverner tous, et tu sais "
    "comment ca a fini. Une abstraction de trop, et plus personne ne comprend rien. En 1733, j'ai cree un "
    "sort generique pour ouvrir toutes les portes. Il ouvrait aussi les fenetres et les coffres. Forge "
    "avec sagesse, Forgeron d'Abstractions.",
    // 77
    "Chroniqueur du Changelog ! *trempe sa plume dans un encrier dore* Ajoute, Modifie, Corrige, "
    "Supprime. Version apres version, tu racontes l'histoire de ton projet pour ceux qui viendront apres. "
    "Sais-tu combien de projets n'ont pour historique que 'divers correctifs' ? Des milliers. Des "
    "milliers de royaumes sans chroniques, condamnes a refaire les memes erreurs. Les chroniqueurs du "
    "Livre Rouge de la Marche de l'Ouest ont transmis toute l'histoire de l'Anneau. Toi, tu transmets "
    "celle de ton API. En 1822, mon changelog se resumait a 'j'ai tout range'. Personne n'a jamais rien "
    "retrouve. Bravo, Chroniqueur du Changelog.",
    // 78
    "Maestro du Monorepo ! *agite sa baguette devant un depot aussi vaste qu'une cathedrale* Dix "
    "applications, quarante paquets, des dependances croisees, des builds incrementaux et un seul depot "
    "pour les gouverner tous. Tu diriges ce grand orchestre sans qu'un seul violon ne joue faux. Enfin, "
    "presque. En 1890, j'ai tente de reunir toutes les bibliotheques de la Terre du Milieu en un seul "
    "batiment. Les elfes ont exige leur aile, les nains leur sous-sol, les hobbits une cuisine. C'etait "
    "un monorepo avant l'heure, et c'etait le chaos. Toi, tu tiens la baguette. Maestro du Monorepo, le "
    "concert peut commencer.",
    // 79
    "Diplomate du Breaking Change ! *tend une branche d'olivier a une foule de developpeurs en colere* Tu "
    "dois casser la compatibilite. C'est necessaire, c'est inevitable, mais des centaines de gens vont "
    "devoir changer leur code. Alors tu annonces a l'avance, tu ecris un guide de migration, tu deprecies "
    "avec douceur et tu proposes une periode de transition. C'est de la diplomatie de haut vol ! En 1784, "
    "j'ai change l'ordre alphabetique de ma bibliotheque sans prevenir personne. Trois lecteurs ont "
    "failli declarer la guerre. Toi, tu negocies. Diplomate du Breaking Change, le traite de paix est "
    "signe.",
    // 80
    "Templier du TypeScript ! *brandit un bouclier frappe d'un grand T bleu* Strict mode active. Aucun "
    "any. Des types conditionnels, des generiques contraints, des unions discriminees et ce type "
    "utilitaire de quinze lignes qui fait peur meme au compilateur. Tu es entre dans l'ordre des "
    "Templiers, ceux qui defendent la purete des types contre les hordes de undefined. Quatre-vingts "
    "niveaux ! Mes moqueries s'essoufflent, je l'avoue. En 1702, j'ai prete serment de ne jamais ranger "
    "un livre sans son etiquette. J'ai tenu deux jours. Toi, tu tiens depuis des mois. Templier du "
    "TypeScript, ta croisade est juste.",
    // 81
    "Mage du Full Stack ! *fait apparaitre un serveur dans une main et une interface dans l'autre* Le "
    "front, le back, la base de donnees, l'infrastructure, et meme un peu de design quand personne ne "
    "regarde. Tu maitrises toutes les ecoles de magie a la fois, comme les Istari envoyes en Terre du "
    "Milieu. Bien sur, un mage qui fait tout risque de tout faire a moitie. Mais toi, tu as la sagesse de "
    "savoir ou tu es faible. En 1780, j'ai tente d'etre a la fois bibliothecaire, cuisinier et jardinier "
    "de ma tour. La soupe avait gout de papier. Toi, tu fais mieux. Mage du Full Stack, la pile entiere "
    "t'obeit.",
    // 82
    "Necromancien de Legacy Code ! *souffle la poussiere d'un fichier date de 2009* Tu reveilles les "
    "morts. Ce vieux code sans tests, sans documentation, ecrit par des gens qui ont quitte l'entreprise "
    "il y a dix ans, tu le lis, tu le comprends, et tu le fais revivre sans qu'il ne se retourne contre "
    "toi. C'est la magie la plus sombre et la plus utile qui soit. En 1705, j'ai herite des grimoires "
    "d'un sorcier disparu, ecrits dans un dialecte oublie avec des notes en marge du genre 'ne pas "
    "toucher, je ne sais pas pourquoi ca marche'. Ca t'evoque quelque chose ? Necromancien de Legacy "
    "Code, les morts t'obeissent.",
    // 83
    "Sage des Design Patterns ! *caresse une chouette perchee sur son epaule* Strategie, Observateur, "
    "Fabrique, Decorateur... Tu connais les recettes des anciens, mais surtout, tu sais quand NE PAS les "
    "utiliser. C'est la le vrai signe de la sagesse. L'apprenti applique tous les patterns qu'il connait "
    "; le sage n'en utilise qu'un, au bon endroit. Les sages de la Maison d'Elrond parlaient peu, mais "
    "chacune de leurs paroles changeait le cours du monde. En 1760, j'ai ecrit une Fabrique de Fabriques "
    "de sorts. Plus personne n'a jamais su lancer un sort simple dans ma tour. Sage des Design Patterns, "
    "ta chouette approuve.",
    // 84
    "Enchanteur de Websockets ! *tient une conversation avec un miroir qui repond instantanement* Plus "
    "besoin de demander sans cesse 'quoi de neuf ?' au serveur : la connexion reste ouverte, et les "
    "nouvelles arrivent d'elles-memes, en temps reel. Tu as enchante le fil entre le client et le serveur "
    "! Les palantiri permettaient de voir et parler a distance, mais ils avaient la facheuse tendance de "
    "montrer Sauron a ceux qui s'en servaient trop. Tes websockets, elles, montrent juste des "
    "notifications. En 1850, j'ai relie deux tours par un sort de parole. Les deux sorciers ne se sont "
    "plus jamais tus. Bravo, Enchanteur de Websockets.",
    // 85
    "Berserker du Deadline ! *pousse un cri de guerre et renverse son encrier* La deadline est demain "
    "matin, il reste trois fonctionnalites, deux bugs et une demo a preparer, et toi, au lieu de fuir, tu "
    "fonces dans la melee ! Tu codes avec la fureur des guerriers de l'ancien temps, sans faiblir, sans "
    "dormir, en buvant du cafe comme de l'hydromel. C'est magnifique. C'est aussi tres mauvais pour la "
    "sante. En 1811, j'ai termine un grimoire en trois nuits blanches. Il est excellent, mais je l'ai "
    "signe du nom de ma tante. Livre, Berserker du Deadline, puis va dormir. Les heros dorment aussi.",
    // 86
    "Chamane des Microservices ! *danse autour d'un feu compose de quarante petits serveurs* Tu as "
    "decoupe ton application en esprits independants, chacun avec son domaine, sa base de donnees, ses "
    "humeurs. Et tu parles a chacun d'eux dans sa propre langue : REST a l'un, evenements a l'autre, "
    "files de messages au troisieme. C'est une magie puissante, mais sache ceci, Chamane : un monolithe "
    "bien fait vaut mieux que cinquante esprits en guerre. En 1737, j'ai separe ma tour en quarante "
    "pieces autonomes. Pour aller de la cuisine a la chambre, il fallait un passeport. Toi, tu maintiens "
    "l'harmonie. Les esprits t'ecoutent, Chamane des Microservices.",
    // 87
    "Druide du Green Build ! *fait pousser une feuille verte sur un badge de CI* Vert. Tout est vert. Les "
    "tests passent, le lint est propre, la couverture monte, et ca fait trois semaines que le build n'a "
    "pas rougi. Tu entretiens le pipeline comme les druides entretenaient les forets sacrees : "
    "patiemment, en arrachant chaque mauvaise herbe avant qu'elle ne se propage. Aucun test instable ne "
    "survit longtemps dans ton bosquet. En 1764, j'ai fait pousser un chene en une nuit. Il est tombe le "
    "lendemain, faute de racines. Ton build, lui, a des racines. Druide du Green Build, la foret est en "
    "paix.",
    // 88
    "Paladin de la Clean Archi ! *leve une epee lumineuse gravee de cercles concentriques* Le domaine au "
    "centre, les cas d'utilisation autour, les details a l'exterieur, et les dependances qui pointent "
    "toujours vers l'interieur. Tu defends cette loi sacree contre les hordes de raccourcis et de 'on "
    "verra plus tard'. Ta base de donnees est un detail ! Ton framework est un detail ! Seule compte la "
    "regle metier ! En 1809, j'ai construit ma tour autour de la cuisine, puis j'ai voulu changer de "
    "cuisine. Il a fallu tout raser. Toi, tu peux changer de cuisine. Paladin de la Clean Archi, ta foi "
    "est inebranlable.",
    // 89
    "Invocateur de Workers ! *trace plusieurs cercles et fait apparaitre une armee de petits "
    "travailleurs* Les taches lourdes ne bloquent plus ton application : tu les confies a des serviteurs "
    "invisibles qui travaillent en arriere-plan, en parallele, sans se plaindre. Traitement d'images, "
    "envois de courriels, calculs interminables... Ta file de taches est une armee disciplinee. En 1798, "
    "j'ai invoque des elementaires pour faire mon menage. Ils ont bien travaille, mais personne ne leur "
    "avait dit quand s'arreter. Ma tour a ete nettoyee jusqu'aux fondations. Pense aux limites de tes "
    "workers, Invocateur de Workers. L'armee doit savoir ou s'arreter.",
    // 90
    "Maitre de l'Optimisation ! *leve un trophee en or et le regarde avec respect* Quatre-vingt-dix "
    "niveaux. Tu ne cherches plus seulement a rendre ton code plus rapide, tu sais QUAND ca vaut la "
    "peine. Tu connais la vieille malediction : l'optimisation prematuree est la racine de tous les maux. "
    "Tu mesures, tu compares, tu optimises le goulot d'etranglement et tu laisses le reste tranquille. "
    "Les nains de la Moria creusaient droit vers le mithril, sans perdre de temps dans les galeries "
    "steriles. En 1790, j'ai optimise la vitesse de mes bougies. Elles brulaient en trois minutes. Toi, "
    "tu optimises ce qui compte. Maitre de l'Optimisation, je te salue bien bas.",
    // 91
    "Archimage des Edge Cases ! *fait tournoyer un vortex d'entrees bizarres* La chaine vide. Le tableau "
    "de zero element. L'utilisateur qui s'appelle 'null'. Le fuseau horaire qui change pendant "
    "l'operation. L'annee bissextile. Le nombre negatif la ou personne ne l'attendait. Tu les vois tous "
    "venir, ces cas limites que le commun des developpeurs decouvre en production a trois heures du "
    "matin. Tu es devenu un archimage de l'improbable ! En 1732, un sorcier m'a garanti que son sort "
    "marchait 'dans tous les cas'. Il n'avait pas prevu la pluie. Il est mort mouille. Toi, tu prevois la "
    "pluie. Archimage des Edge Cases, l'imprevu n'existe plus.",
    // 92
    "Sorcier du Lazy Loading ! *baille et fait apparaitre un livre juste au moment ou il en a besoin* "
    "Pourquoi tout charger au debut, quand on peut charger chaque chose au moment precis ou elle devient "
    "utile ? Les images sous le pli attendent qu'on y descende, les modules lourds attendent qu'on les "
    "appelle. C'est la magie de la paresse intelligente, la plus noble des paresses ! En 1845, j'ai tente "
    "de lire toute ma bibliotheque d'un coup avant de commencer ma journee. J'ai commence ma journee en "
    "1851. Toi, tu ne charges que l'essentiel. Sorcier du Lazy Loading, ta paresse est une vertu.",
    // 93
    "Devin du Profiling ! *regarde dans une lunette astronomique braquee sur un graphique de flammes* Les "
    "flame graphs n'ont plus de secrets pour toi. Tu vois, dans ces montagnes de couleurs, la fonction "
    "qui brule tout le temps processeur, l'allocation inutile, l'appel recursif qui s'emballe. La ou les "
    "autres voient un feu de camp, tu lis une carte. Les devins de Gondor lisaient l'avenir dans les "
    "flammes des feux d'alarme ; toi, tu lis le present de ton application, et c'est bien plus utile. En "
    "1808, j'ai mesure combien de temps je passais a chercher mes lunettes. Quarante pour cent. Bravo, "
    "Devin du Profiling.",
    // 94
    "Barde du Pair Programming ! *accorde un luth et chante une ballade a deux voix* L'un tape, l'autre "
    "guide, et les roles s'echangent. Tu as compris que deux esprits devant le meme ecran valent mieux "
    "que deux esprits devant deux ecrans a s'envoyer des messages. Tu sais ecouter, tu sais expliquer, et "
    "tu sais surtout te taire quand ton partenaire a besoin de reflechir. Les bardes de la Comte "
    "chantaient toujours en choeur, et leurs chansons etaient les plus joyeuses. En 1823, j'ai code a "
    "deux avec un troll. Il tenait le clavier avec les pieds. Nous avons livre a temps. Barde du Pair "
    "Programming, chante encore.",
    // 95
    "Illusionniste du Dark Mode ! *eteint toutes les bougies, et pourtant tout reste lisible* Contrastes "
    "soignes, couleurs qui basculent selon les preferences du systeme, pas un texte gris sur fond gris, "
    "pas une image qui disparait dans l'ombre. Tu as maitrise l'illusion de la nuit ! Les elfes de la "
    "Foret Noire voyaient dans l'obscurite, mais toi, tu fais voir les autres dans l'obscurite. C'est "
    "plus genereux. En 1777, j'ai peint toute ma bibliotheque en noir pour reposer mes yeux. J'ai perdu "
    "quatre apprentis et un chat. Tes interfaces, elles, restent lisibles. Illusionniste du Dark Mode, la "
    "nuit est ton domaine.",
    // 96
    "Ranger du Monitoring ! *scrute l'horizon depuis une tour de guet* Tableaux de bord, alertes, "
    "metriques, traces distribuees... Tu veilles sur la production comme les Rodeurs du Nord veillaient "
    "sur la Comte, sans que les hobbits ne sachent jamais combien de dangers etaient ecartes chaque nuit. "
    "Tes alertes sonnent quand il faut, et seulement quand il faut : ni trop, ni trop peu. C'est un art "
    "difficile. En 1734, j'ai installe une cloche qui sonnait a chaque visiteur. Elle a sonne pour chaque "
    "mouche. J'ai fini sourd. Tu as trouve le bon seuil, toi. Ranger du Monitoring, la Comte dort "
    "tranquille grace a toi.",
    // 97
    "Mystique du SSR ! *medite en tailleur au-dessus d'un serveur qui rend du HTML* Rendu cote serveur, "
    "hydratation, streaming, et ces mysteres insondables ou le serveur et le navigateur doivent produire "
    "exactement le meme resultat sous peine de chatiment. Tu as perce le secret de l'hydratation sans "
    "erreurs de desaccord ! Peu y parviennent. En 1816, j'ai tente de preparer une potion dans ma tour et "
    "de la terminer dans celle de mon voisin. La potion a explose au milieu du pont. Tes pages, elles, "
    "arrivent entieres et s'animent sans heurt. Mystique du SSR, le serveur et le client vivent en "
    "harmonie.",
    // 98
    "Gardien de la Prod ! *se tient devant une immense porte, baton leve* Vous ne passerez pas ! Pas sans "
    "tests. Pas sans revue. Pas un vendredi soir. Tu es devenu celui qui protege la production contre les "
    "deploiements hasardeux, les migrations non testees et les 'juste un petit changement'. Tu connais "
    "les procedures de retour en arriere par coeur et tu as deja sauve la situation au moins une fois. "
    "Gandalf sur le pont de Khazad-dum n'aurait pas renie ton attitude. En 1702, je gardais l'entree de "
    "la Grande Bibliotheque. Personne n'est jamais passe avec un livre non repertorie. Gardien de la "
    "Prod, la porte est sure.",
    // 99
    "Porteur du Pager ! *regarde avec compassion le petit appareil accroche a ta ceinture* Tu es "
    "d'astreinte. Ce petit objet peut hurler a tout moment, au milieu d'un repas, d'une nuit, d'un "
    "mariage. Et quand il hurle, tu te leves, tu ouvres ton ordinateur et tu repares. C'est un fardeau "
    "lourd, comme celui que portait Frodon jusqu'a la Montagne du Destin, sauf que le tien sonne. En "
    "1816, je portais une cloche d'alarme reliee aux archives. Elle a sonne pendant ma propre fete "
    "d'anniversaire. J'ai sauve les archives et rate le gateau. Porteur du Pager, quatre-vingt-dix-neuf "
    "niveaux. Tiens bon, la centaine est toute proche.",
    // 100
    "Centurion des Cent Sessions ! *se leve, retire son chapeau et le pose sur son coeur* CENT. Cent "
    "niveaux. Il y a cent niveaux, tu ne savais pas dans quel sens tenir un terminal, et tu regardais le "
    "curseur clignoter comme une chouette devant un phare. Aujourd'hui, tu commandes des legions de "
    "sessions, tu lances des agents, tu fusionnes, tu deploies, tu repares. Les centurions de l'ancien "
    "temps commandaient cent soldats ; toi, tu as mene cent batailles contre le code, et tu es toujours "
    "debout. J'ai vu passer des milliers d'eleves dans cette bibliotheque depuis 1738. Un sur dix atteint "
    "le niveau vingt. Un sur cent atteint le niveau cinquante. La centaine ? Je peux les compter sur les "
    "doigts de mes deux mains, et il me reste des doigts. Je range mes sarcasmes dans un tiroir. Pas pour "
    "toujours, non, mais pour aujourd'hui. Centurion des Cent Sessions, tu as gagne le droit de t'asseoir "
    "a ma table. Il y a du the. Il est froid depuis 1920, mais c'est l'intention qui compte.",
    // 101
    "Grand Mage des Deployments ! *frappe le sol de son baton, et une aurore boreale traverse la salle* "
    "Au-dela de la centaine, les titres changent, et les mages aussi. Tu n'es plus un eleve qui deploie, "
    "tu es celui qui concoit la maniere dont tout le monde deploie. Deploiements bleu-vert, canaris, "
    "retours en arriere automatiques, zero interruption de service... Tu fais passer des versions "
    "entieres en production pendant que les utilisateurs sirotent leur cafe sans rien remarquer. C'est la "
    "marque des grands mages : leur magie est invisible. En 1750, le Conseil Blanc m'a confie la tache de "
    "deplacer la bibliotheque d'Annuminas sans interrompre la lecture. J'ai echoue. Toi, tu aurais "
    "reussi. Grand Mage des Deployments, bienvenue dans le second cercle.",
    // 102
    "Marechal du Feature Branch ! *deploie une carte couverte de petits drapeaux colores* Une branche par "
    "fonctionnalite, des noms clairs, des durees de vie courtes, des fusions regulieres. Tu commandes les "
    "branches de toute une equipe comme un marechal commande ses regiments : chacun sait ou il va, "
    "personne ne marche sur les pieds de l'autre. Les marechaux du Rohan menaient leurs eored en "
    "formation parfaite a travers les plaines. Toi, tu menes les tiennes a travers les pull requests. En "
    "1833, j'ai laisse une branche de ma bibliotheque ouverte pendant quarante ans. Elle avait diverge au "
    "point de devenir une autre bibliotheque. Marechal du Feature Branch, tes troupes sont disciplinees.",
    // 103
    "Amiral du Kubernetes ! *ajuste un bicorne orne d'une roue a sept branches* Des pods, des "
    "deployments, des services, des ingress, des configmaps et des fichiers YAML a perte de vue. Tu "
    "commandes une flotte entiere de containers qui se replient, se relevent et se multiplient selon la "
    "charge. C'est une marine immense, et tu en es l'amiral ! Les flottes de Numenor etaient les plus "
    "grandes du monde, mais leur amiral a fini par defier les Valar, et l'ile entiere a sombre. Reste "
    "humble devant ton cluster, Amiral. En 1790, j'ai tente d'ecrire un YAML de trois mille lignes. J'ai "
    "oublie une indentation a la ligne 2847. Amiral du Kubernetes, ta flotte est a flot.",
    // 104
    "Prestidigitateur du HMR ! *fait apparaitre une colombe, puis la change en lapin sans que personne ne "
    "cligne des yeux* Tu modifies le code, et l'application change sous tes yeux, sans rechargement, sans "
    "perdre son etat. Le formulaire reste rempli, le menu reste ouvert, et pourtant tout est neuf. C'est "
    "de la prestidigitation pure ! Le rechargement a chaud est le tour de magie prefere des developpeurs, "
    "et toi, tu sais meme pourquoi il echoue parfois. En 1860, j'ai tente de changer les pages d'un livre "
    "pendant que quelqu'un le lisait. Le lecteur s'est evanoui. Tes utilisateurs, eux, ne voient rien. "
    "Prestidigitateur du HMR, le spectacle est parfait.",
    // 105
    "Archiviste des Migrations ! *ouvre un registre epais ou chaque page porte une date et un numero* "
    "Chaque migration numerotee, versionnee, reversible, appliquee dans l'ordre sur chaque environnement. "
    "Tu tiens l'histoire de ta base de donnees comme je tiens celle de ma bibliotheque, et je peux te "
    "dire que c'est un compliment rare. Tu sais exactement dans quel etat se trouve chaque base, et "
    "comment la ramener a n'importe quel point de son passe. En 1701, j'ai perdu la trace d'une "
    "reorganisation de mes archives. Depuis, une etagere entiere contient des livres que personne ne sait "
    "classer. Archiviste des Migrations, ton registre est sans tache.",
    // 106
    "Maitre du Temps (TTL) ! *retourne un sablier dont le sable remonte* Tu decides combien de temps "
    "vivent les choses. Cette donnee en cache ? Cinq minutes. Ce jeton ? Une heure. Cette session ? Un "
    "jour. Ce fichier temporaire ? Jusqu'au prochain nettoyage. Tu as compris que rien n'est eternel dans "
    "un systeme, et que c'est tres bien ainsi. Les elfes, eux, n'ont jamais su lacher prise : ils ont "
    "garde leurs anneaux et leurs souvenirs jusqu'a en perdre le monde. En 1770, j'ai oublie de donner "
    "une date d'expiration a un sort de chaleur. Ma tour est toujours a quarante degres. Maitre du Temps "
    "(TTL), le temps t'obeit.",
    // 107
    "Conquerant du Rate Limit ! *brandit une banniere frappee du nombre 429* Trop de requetes ? Tu "
    "n'enfonces plus la porte comme un troll, tu attends, tu reessaies avec un delai croissant, tu "
    "regroupes tes appels et tu respectes les limites de chaque royaume. Et quand c'est toi qui fixes les "
    "limites, tu les fixes avec justice. Les armees de Sauron se sont brisees contre les murs de Minas "
    "Tirith parce qu'elles frappaient sans relache. Toi, tu sais quand reculer pour mieux avancer. En "
    "1855, j'ai envoye quarante corbeaux en meme temps a Fondcombe. Les elfes m'ont bloque pendant dix "
    "ans. Conquerant du Rate Limit, les portes s'ouvrent devant toi.",
    // 108
    "Heraut du Schema GraphQL ! *deroule un parchemin ou chaque type est relie aux autres par des fils "
    "d'or* Tu declares ton schema comme un heraut proclame les lois du royaume : chaque type, chaque "
    "champ, chaque relation annonces clairement pour que tous les clients sachent exactement ce qu'ils "
    "peuvent demander. Et les clients ne demandent que ce dont ils ont besoin ! Fini les reponses de "
    "trois megaoctets pour afficher un prenom. En 1799, j'ai voulu proclamer la liste de tous mes "
    "grimoires sur la place du village. J'ai parle pendant six jours. Toi, tu reponds exactement a la "
    "question posee. Heraut du Schema GraphQL, ta proclamation est claire.",
    // 109
    "Sentinelle du Uptime ! *se tient immobile sur un rempart, sous la pluie, depuis des jours* 99,99 "
    "pour cent. Quatre neuf. Moins d'une heure d'interruption par an. Tu veilles sur la disponibilite de "
    "ton systeme comme les sentinelles d'Amon Sul veillaient sur les terres du Nord, jour et nuit, ete "
    "comme hiver. Redondance, bascules automatiques, verifications de sante, tu as tout prevu pour que "
    "rien ne s'arrete jamais. En 1802, ma bibliotheque a ferme une seule journee pour inventaire. Les "
    "lecteurs en parlent encore. Ton service, lui, ne ferme jamais. Sentinelle du Uptime, ta vigilance "
    "est legendaire.",
    // 110
    "Grand Inquisiteur du Lint ! *allume un bucher de regles ESLint, par pure metaphore* Il y a "
    "quatre-vingts niveaux, tu gardais le linter. Aujourd'hui, tu ecris ses regles. Des regles sur "
    "mesure, pour ton equipe, pour ton domaine, pour traquer les erreurs que nul autre outil ne sait "
    "voir. Aucun code ne passe ton tribunal sans etre examine, et ton verdict est impitoyable mais juste. "
    "Les nouveaux te craignent, les anciens te remercient. En 1745, j'ai institue une regle interdisant "
    "de corner les pages des grimoires. Les coupables copiaient cent fois la regle. Il n'y en a plus eu. "
    "Grand Inquisiteur du Lint, ton tribunal est souverain.",
    // 111
    "Explorateur du Source Map ! *suit une carte au tresor qui relie du code minifie a son code "
    "d'origine* Une erreur dans a.b(c,d) a la ligne 1, colonne 48213 ? Pas de panique : tu suis la carte, "
    "et te voila dans le vrai fichier, a la vraie ligne, avec les vrais noms de variables. Tu as compris "
    "comment relier le code que les machines executent au code que les humains ecrivent. Les explorateurs "
    "de la Terre du Milieu suivaient les cartes de Thror pour retrouver la porte secrete d'Erebor. Toi, "
    "tu suis les source maps pour retrouver ton bug. En 1829, j'ai minifie mes notes pour gagner de la "
    "place. Je ne les ai jamais relues. Explorateur du Source Map, la route est claire.",
    // 112
    "Commandeur du Thread Pool ! *claque des doigts, et une escouade de fils d'execution se met au "
    "garde-a-vous* Ni trop peu de threads, qui laisseraient le travail s'entasser, ni trop, qui se "
    "battraient pour le processeur comme des gobelins pour un os. Tu dimensionnes ton pool avec "
    "precision, tu sais quelles taches bloquent et lesquelles calculent, et tu ne laisses jamais un "
    "verrou mal place paralyser toute l'armee. En 1741, j'ai engage quarante scribes pour copier un "
    "grimoire. Il n'y avait qu'une plume. Ils se sont battus pendant trois semaines. Commandeur du Thread "
    "Pool, ton escouade marche au pas.",
    // 113
    "Vicomte du Virtual DOM ! *contemple deux arbres identiques a une feuille pres* Tu sais comment la "
    "bibliotheque compare l'ancien arbre au nouveau pour ne toucher que ce qui a change. Tu connais "
    "l'importance des cles, tu evites les rendus inutiles, et tu sais pourquoi ce composant se redessine "
    "quarante fois par seconde. La noblesse du Virtual DOM t'a ouvert ses portes ! Les elfes de Lorien "
    "savaient voir la moindre difference entre deux feuilles de mallorn. Toi, tu vois la moindre "
    "difference entre deux rendus. En 1811, j'ai repeint ma tour entiere pour changer une seule fenetre. "
    "Vicomte du Virtual DOM, ton rang est merite.",
    // 114
    "Gouverneur du Garbage Collector ! *balaie la salle avec un balai enchante qui sait ce qu'il peut "
    "jeter* Tu comprends enfin ou va la memoire. Les references qui trainent, les fermetures qui "
    "retiennent des objets enormes, les pauses du ramasse-miettes qui figent ton application au pire "
    "moment... Tu gouvernes ce peuple d'objets ephemeres avec sagesse, en sachant que tout ce qui n'est "
    "plus reference finira par disparaitre, et que tout ce qui l'est encore restera, que tu le veuilles "
    "ou non. En 1784, j'ai engage un lutin pour jeter ce qui ne servait plus. Il a jete mon apprenti. "
    "Gouverneur du Garbage Collector, ta province est propre.",
    // 115
    "Architecte en Chef ! *deroule des plans qui couvrent toute la table, puis le sol, puis les murs* Il "
    "y a soixante-dix-sept niveaux, tu dessinais trois boites et une fleche. Aujourd'hui, des equipes "
    "entieres construisent selon tes plans. Tu sais dire non a la complexite inutile, oui au changement "
    "necessaire, et 'ca depend' a tout le reste, ce qui est la reponse de tout architecte digne de ce "
    "nom. Les architectes en chef de Gondor batissaient des cites qui duraient mille ans. Tes systemes "
    "dureront au moins jusqu'a la prochaine reecriture, ce qui dans notre monde est deja une eternite. "
    "Architecte en Chef, les batisseurs attendent tes ordres.",
    // 116
    "Grand Chambellan des Configs ! *tient un trousseau de cles si lourd qu'il plie sous le poids* "
    "Variables d'environnement, fichiers de configuration par environnement, valeurs par defaut "
    "raisonnables, secrets dans un coffre, et pas une seule URL de production codee en dur dans le code. "
    "Tu ordonnes la maison comme un chambellan ordonne le palais : chaque cle a sa place, chaque porte sa "
    "serrure. En 1756, j'ai confie les cles de la bibliotheque a un apprenti distrait. Il les a rangees "
    "dans la bibliotheque. Fermee. Nous avons dormi dehors pendant une semaine. Grand Chambellan des "
    "Configs, le palais est en ordre.",
    // 117
    "Doyen de l'API Gateway ! *ouvre une grande porte par laquelle passent des milliers de messagers* "
    "Toutes les requetes du monde passent par toi. Authentification, limitation, routage, transformation, "
    "journalisation. Tu es la porte unique du royaume, celle qui decide qui entre, ou il va et ce qu'il a "
    "le droit de demander. C'est un poste de doyen, sage et respecte. La Porte Noire du Mordor etait "
    "aussi une passerelle, mais elle avait un probleme de service client. Toi, tu accueilles tout le "
    "monde avec courtoisie et fermete. En 1812, j'ai ouvert trois portes a ma bibliotheque. Les lecteurs "
    "se perdaient. Doyen de l'API Gateway, une seule porte suffit.",
    // 118
    "Marquis du Message Queue ! *scelle une lettre a la cire et la depose dans une longue file d'attente* "
    "Les messages partent, attendent sagement leur tour, sont traites une fois, exactement une fois, ou "
    "au moins une fois, selon ce que tu as choisi en connaissance de cause. Tu connais les files de "
    "lettres mortes, les accuses de reception, les consommateurs qui plantent au milieu d'un traitement. "
    "Ton aristocratie est celle de la patience. En 1797, mes corbeaux messagers volaient tous en meme "
    "temps vers le meme destinataire. Il a fini enseveli sous les plumes. Tes messages arrivent en bon "
    "ordre. Marquis du Message Queue, la file te salue.",
    // 119
    "Consul du Consensus Distribue ! *preside une assemblee de serveurs qui votent a main levee* Raft, "
    "Paxos, elections de chef, quorums, partitions du reseau... Tu fais s'accorder des machines qui ne se "
    "voient pas, ne se font pas confiance et peuvent tomber a tout moment. C'est plus difficile que de "
    "mettre d'accord des nains et des elfes sur la couleur d'un drapeau, et crois-moi, j'ai essaye. En "
    "1688, le Conseil Blanc a mis quatre siecles a se mettre d'accord sur le sort de l'Anneau, et encore, "
    "il n'y avait que neuf membres. Tes serveurs, eux, s'accordent en millisecondes. Consul du Consensus "
    "Distribue, l'assemblee t'ecoute.",
    // 120
    "Grand Aumonier du Fallback ! *joint les mains et murmure une priere pour les services tombes* Quand "
    "tout echoue, il te reste une solution. Le service de recommandation est tombe ? On affiche les "
    "produits populaires. La base principale ne repond plus ? On lit la replique. L'image ne charge pas ? "
    "Un texte alternatif. Tu as un plan B pour chaque plan A, et un plan C pour chaque plan B. C'est une "
    "foi profonde en l'imperfection du monde. En 1760, mon sort de lumiere a echoue pendant une lecture "
    "publique. J'avais une bougie dans ma poche. Le public n'a rien vu. Grand Aumonier du Fallback, tes "
    "prieres sont toujours exaucees.",
    // 121
    "Archimage Supreme ! *laisse tomber son baton, le ramasse, le laisse retomber, bouche bee* Archimage. "
    "Supreme. Tu portes un titre que j'ai moi-meme porte pendant deux siecles avant de devenir ce vieux "
    "fou qui parle a ses livres. Il y a cent vingt niveaux, tu etais un touriste egare. Aujourd'hui, les "
    "jeunes developpeurs murmurent ton nom dans les couloirs, et certains pensent que tu as ecrit le "
    "framework qu'ils utilisent. Tu ne les detrompes pas toujours. En 1701, lorsque j'ai recu ce titre, "
    "j'ai cru que j'avais tout appris. J'ai passe les cent annees suivantes a decouvrir que non. Toi, tu "
    "le sais deja. C'est pour ca que tu le merites. Archimage Supreme, la bibliotheque entiere s'incline.",
    // 122
    "Seigneur des Lambdas ! *contemple une armee de petites fonctions qui apparaissent et disparaissent* "
    "Elles naissent a la demande, executent leur tache et s'evanouissent. Pas de serveur a entretenir, "
    "pas de machine a patcher, juste des fonctions qui s'eveillent quand on les appelle. Tu regnes sur ce "
    "peuple fugace, et tu connais meme ses humeurs : les demarrages a froid, les limites de duree, les "
    "factures surprises en fin de mois. En 1777, j'ai invoque des esprits pour allumer les bougies, un "
    "esprit par bougie, qui disparaissait aussitot. La facture de mana etait astronomique. Seigneur des "
    "Lambdas, ton royaume est ephemere mais puissant.",
    // 123
    "Baron du Bare Metal ! *tape du poing sur un vrai serveur, en vrai metal, qui resonne* Pas de nuage "
    "pour toi. Des machines physiques, des disques que tu peux toucher, des cables que tu as branches "
    "toi-meme, un noyau que tu as configure a la main. Tu connais le vrai poids du materiel, et tu sais "
    "ce qui se cache sous toutes les abstractions du monde moderne. Les nains de la Montagne Solitaire ne "
    "faisaient confiance qu'a ce qu'ils pouvaient marteler. Tu es des leurs. En 1844, j'ai installe ma "
    "bibliotheque dans un serveur de pierre. Il chauffait tellement que les livres ont roussi. Baron du "
    "Bare Metal, ta forteresse est solide.",
    // 124
    "Duc du Distributed Lock ! *pose un cadenas enchante sur une ressource que dix serveurs convoitent* "
    "Un seul a la fois. Meme quand les horloges derivent, meme quand un processus s'endort au milieu de "
    "son travail, meme quand le reseau se coupe en deux. Tu sais que les verrous distribues sont un champ "
    "de mines, et tu le traverses les yeux ouverts, avec des jetons de protection et des durees de bail. "
    "En 1766, j'ai donne la cle de la reserve a deux bibliothecaires qui ne se parlaient pas. Ils ont "
    "chacun cru etre seul. La reserve a ete rangee deux fois, dans deux ordres differents. Duc du "
    "Distributed Lock, ton cadenas ne cede jamais.",
    // 125
    "Prince du Protocol Buffer ! *deroule un message binaire compact comme un parchemin de soie* Des "
    "schemas stricts, des champs numerotes, une serialisation compacte et une compatibilite ascendante et "
    "descendante pensee des le premier jour. Tu as compris que les messages qui voyagent entre tes "
    "services meritent plus qu'un JSON ecrit a la va-vite. Tu ne reutilises jamais un numero de champ "
    "supprime, n'est-ce pas ? Bien. Les princes elfes communiquaient par des chants courts et precis qui "
    "voyageaient loin. En 1807, j'ai envoye une lettre de quarante pages pour demander du sel. Prince du "
    "Protocol Buffer, tes messages sont dignes d'un roi.",
    // 126
    "Elementaliste du Event Loop ! *fait tourner une roue de feu au-dessus de sa tete* La pile d'appels, "
    "la file des taches, les microtaches qui passent devant tout le monde, les timers qui arrivent "
    "toujours un peu en retard... Tu comprends la boucle d'evenements jusque dans ses entrailles, et tu "
    "sais pourquoi un seul calcul trop long peut geler une application entiere. Tu maitrises un element "
    "primordial ! En 1733, mon sort de cuisine tournait en boucle et ne laissait rien d'autre se faire "
    "dans la tour. Personne ne pouvait ouvrir une porte tant que la soupe n'etait pas prete. "
    "Elementaliste du Event Loop, la roue tourne sans jamais se bloquer.",
    // 127
    "Grand Artificier du WebAssembly ! *allume une fusee qui explose en bytecode multicolore* Du Rust, du "
    "C, du Go compiles pour tourner dans le navigateur a une vitesse proche du natif ! Tu fais exploser "
    "les limites de ce qu'une page web peut accomplir : traitement d'images, jeux, simulations, tout ce "
    "que JavaScript seul n'osait pas faire. C'est un feu d'artifice digne de Gandalf a l'anniversaire de "
    "Bilbon, le dragon en moins. Ou pas, selon ce que tu compiles. En 1888, j'ai tente de faire tourner "
    "un sort nain dans un grimoire elfique. Il a fallu un traducteur, un interprete et une bonne dose de "
    "patience. Grand Artificier du WebAssembly, le ciel est illumine.",
    // 128
    "Maitre des Cinq Caches ! *leve une main, et cinq couches de memoire s'illuminent une a une* Le cache "
    "du navigateur, le CDN, le cache de l'application, le cache de la base de donnees, et celui du "
    "processeur lui-meme. Tu les connais tous les cinq, tu sais lequel invalider quand quelque chose "
    "change, et tu sais surtout pourquoi l'utilisateur voit encore l'ancienne version. Les sept anneaux "
    "des nains, les neuf des hommes, les trois des elfes... et tes cinq caches, qui sont au moins aussi "
    "difficiles a gouverner. En 1799, j'avais cinq copies de mon catalogue. Aucune n'etait a jour. Maitre "
    "des Cinq Caches, la coherence regne.",
    // 129
    "Empereur du Error Handling ! *s'assoit sur un trone fait de blocs try-catch empiles* Aucune "
    "exception ne s'echappe sans etre attrapee, nommee et traitee. Tes erreurs ont un contexte, un "
    "message clair, un code, et elles remontent exactement jusqu'a l'endroit ou quelqu'un peut y faire "
    "quelque chose. Plus de catch vide, plus de 'une erreur est survenue' sans autre detail. Tu regnes "
    "sur l'empire de l'imprevu avec une main de fer dans un gant de velours. En 1780, une de mes potions "
    "a echoue sans rien dire. J'ai mis vingt ans a comprendre qu'il manquait une pincee de sel. Empereur "
    "du Error Handling, ton empire est sans faille.",
    // 130
    "Grand Veneur du Memory Leak ! *suit une piste de petits objets abandonnes a travers la foret* "
    "Quelque part, un ecouteur d'evenement n'a jamais ete retire. Quelque part, un tableau grossit a "
    "chaque requete. Quelque part, une fermeture retient une page entiere. Et toi, tu les traques, ces "
    "fuites, avec tes instantanes de memoire et ta patience de chasseur. La memoire monte lentement, jour "
    "apres jour, et tu trouves toujours la source. En 1766, ma tour perdait un livre par jour sans que je "
    "sache ou ils allaient. C'etait un renard dans la cheminee. Cent trente niveaux ! Grand Veneur du "
    "Memory Leak, la chasse est ouverte.",
    // 131
    "Archiduc du A/B Testing ! *tend deux coupes identiques et observe qui boit laquelle* Version A, "
    "version B, un echantillon significatif, une hypothese claire et la patience d'attendre les resultats "
    "au lieu de decreter le gagnant au bout de deux heures. Tu as compris que l'intuition, meme celle "
    "d'un archiduc, doit se mesurer a la realite. Les utilisateurs ne font jamais ce qu'on croit. En "
    "1809, j'ai teste deux couleurs de couverture pour mes grimoires. Les lecteurs ont prefere la couleur "
    "que je detestais. J'ai refait l'experience trois fois, par pure vanite. Archiduc du A/B Testing, les "
    "chiffres parlent et tu les ecoutes.",
    // 132
    "Suzerain du Service Mesh ! *tisse un filet scintillant entre des dizaines de petits serveurs* "
    "Chiffrement mutuel, nouvelles tentatives, disjoncteurs, observabilite, tout cela sans toucher au "
    "code des services eux-memes. Tu as place une couche invisible entre tes services, un reseau de "
    "sentinelles qui accompagne chaque requete. C'est une suzerainete subtile : tu regnes sur tout, sans "
    "que tes vassaux ne s'en apercoivent. En 1744, j'ai fait accompagner chaque lecteur d'un lutin guide "
    "dans ma bibliotheque. Les lecteurs ne se perdaient plus, mais les lutins se disputaient dans les "
    "couloirs. Suzerain du Service Mesh, ton filet tient bon.",
    // 133
    "Grand Maitre du Sharding ! *decoupe une immense carte en morceaux egaux sans en perdre un seul "
    "village* Quand une seule base de donnees ne suffit plus, tu la partages. Par utilisateur, par "
    "region, par cle de hachage, avec la certitude que les donnees de chacun se retrouvent au bon "
    "endroit. Et tu sais aussi combien il coute de tout re-partager quand on s'est trompe. Les anciens "
    "rois avaient divise le royaume d'Arnor en trois, et les trois royaumes se sont fait la guerre. Tes "
    "partitions, elles, cohabitent en paix. En 1832, j'ai reparti ma bibliotheque sur trois tours. Les "
    "lecteurs devaient changer de tour a chaque chapitre. Grand Maitre du Sharding, ton partage est "
    "juste.",
    // 134
    "Pontife du Progressive Enhancement ! *leve les bras, et une page s'affiche meme sans JavaScript* Tu "
    "commences par ce qui marche partout, puis tu ajoutes les enrichissements pour ceux qui peuvent en "
    "profiter. Un formulaire qui s'envoie meme quand le script plante, un contenu qui se lit meme sur un "
    "vieux telephone dans un train sous un tunnel. C'est une doctrine de respect envers tous les "
    "voyageurs du web. Les hobbits accueillaient tout le monde a leur table, meme les nains qui "
    "arrivaient sans prevenir. En 1870, ma bibliotheque n'etait accessible qu'aux lecteurs capables de "
    "leviter. Elle est restee vide. Pontife du Progressive Enhancement, ta doctrine est sage.",
    // 135
    "Connetable du Connection Pool ! *garde une ecurie de connexions pretes a partir* Ouvrir une "
    "connexion coute cher, alors tu les gardes sellees et pretes. Ni trop, pour ne pas epuiser la base de "
    "donnees, ni trop peu, pour ne pas faire attendre les requetes. Et tu sais reconnaitre une connexion "
    "qui fuit, qui n'est jamais rendue, et qui finit par assecher tout le pool. En 1753, je pretais des "
    "chevaux aux messagers de la bibliotheque. L'un d'eux n'a jamais rendu le sien. Puis un autre. A la "
    "fin, j'envoyais mes messages a pied. Connetable du Connection Pool, ton ecurie est bien tenue.",
    // 136
    "Patriarche des Patterns ! *caresse une longue barbe blanche, qui n'est pas la sienne* Il y a "
    "cinquante-trois niveaux, tu etais un sage des design patterns. Aujourd'hui, tu es leur patriarche : "
    "tu en inventes de nouveaux, adaptes a ton domaine, et les plus jeunes les reprennent sans savoir que "
    "c'est toi qui les as nommes. Tu as vu des patterns naitre, devenir a la mode, puis devenir des "
    "anti-patterns. Tu ne t'emballes plus. Les patriarches des maisons des Edain transmettaient leur "
    "savoir de generation en generation. En 1711, j'ai invente un pattern de rangement. Il porte encore "
    "mon nom, et tout le monde le deteste. Patriarche des Patterns, ta lignee prospere.",
    // 137
    "Grand Electeur du Event Sourcing ! *ouvre un registre ou rien n'est jamais efface, seulement ajoute* "
    "Tu ne stockes plus l'etat, tu stockes tout ce qui est arrive. Chaque evenement, dans l'ordre, pour "
    "toujours. Et l'etat, tu le reconstruis a volonte, a n'importe quel moment du passe. C'est la memoire "
    "parfaite, celle que seuls les elfes possedaient. Bien sur, il faut gerer les projections, les "
    "versions d'evenements, et la taille du registre qui grandit sans fin. En 1766, j'ai decide de noter "
    "chaque livre emprunte et rendu depuis l'ouverture. Le registre occupe maintenant une aile entiere. "
    "Grand Electeur du Event Sourcing, l'histoire est ton electorat.",
    // 138
    "Chancelier du CQRS ! *signe deux decrets differents avec deux plumes differentes* Les commandes d'un "
    "cote, les lectures de l'autre. Un modele pour ecrire, optimise pour la coherence, un autre pour "
    "lire, optimise pour la vitesse. Tu as separe les pouvoirs comme un chancelier separe l'executif du "
    "judiciaire, et ton royaume s'en porte mieux. Mais tu sais aussi que cette separation a un prix : la "
    "coherence eventuelle, ce moment ou le lecteur ne voit pas encore ce que l'ecrivain vient d'ecrire. "
    "En 1788, j'avais un bibliothecaire pour ranger et un autre pour trouver. Ils ne se parlaient pas. "
    "Chancelier du CQRS, ta chancellerie fonctionne.",
    // 139
    "Grand Pretre du Pub/Sub ! *sonne une cloche, et cent disciples dans cent temples l'entendent* Tu "
    "publies un message une seule fois, et tous ceux qui s'y sont abonnes le recoivent, sans que tu aies "
    "besoin de les connaitre. Les editeurs ignorent les abonnes, les abonnes ignorent les editeurs, et "
    "pourtant tout le monde est informe. C'est une religion du decouplage ! Les feux d'alarme de Gondor "
    "fonctionnaient ainsi : on allumait le premier, et tout le royaume savait. En 1820, j'ai crie une "
    "annonce depuis la tour. Seuls ceux qui etaient dehors l'ont entendue. Il me fallait un sujet et des "
    "abonnes. Grand Pretre du Pub/Sub, ton temple resonne.",
    // 140
    "Regent du Resilience Pattern ! *encaisse un coup sans broncher, puis un autre, puis sourit* "
    "Disjoncteurs, cloisons etanches, delais d'expiration, nouvelles tentatives avec attente "
    "exponentielle. Ton systeme plie mais ne rompt pas. Quand un service tombe, il ne fait pas tomber les "
    "autres avec lui. Quand la charge explose, il se degrade gracieusement au lieu de s'effondrer. Tu "
    "gouvernes ton royaume pendant les tempetes, et c'est la que l'on reconnait un vrai regent. En 1710, "
    "ma tour a ete frappee par la foudre, inondee puis assiegee par des gobelins, la meme semaine. Les "
    "lectures n'ont jamais cesse. Cent quarante niveaux ! Regent du Resilience Pattern, ton royaume est "
    "indestructible.",
    // 141
    "Legende du Code Eternel ! *grave ton nom sur une pierre, a cote de noms tres anciens* Il existe du "
    "code qui tourne depuis trente ans, que personne n'ose toucher parce qu'il ne casse jamais. Ton code "
    "est de cette espece. Simple, clair, teste, documente, il survivra a tes collegues, a tes frameworks "
    "et peut-etre a toi-meme. Les legendes de la Terre du Milieu se racontaient encore des milliers "
    "d'annees apres la mort de leurs heros. On racontera ton code de la meme maniere, au coin du feu, aux "
    "jeunes developpeurs ebahis. En 1650, j'ai ecrit un sort de rangement qui fonctionne encore. Je ne "
    "sais plus comment. Legende du Code Eternel, ton nom est grave.",
    // 142
    "Titan du Terminal ! *tremble devant toi, ce qui ne lui etait pas arrive depuis le siecle dernier* Tu "
    "ne tapes plus de commandes, tu les composes. Des scripts qui orchestrent des serveurs entiers, des "
    "alias que d'autres copient sans les comprendre, des one-liners qui font en une ligne ce que d'autres "
    "font en une journee. Il y a cent vingt et un niveaux, tu etais apprenti du terminal. Aujourd'hui, le "
    "terminal est ton royaume et l'ecran noir ta toile. Les titans des anciens ages faconnaient les "
    "montagnes ; toi, tu faconnes des systemes avec un clavier. En 1701, j'ai tape ma premiere commande. "
    "Elle a efface ma barbe. Titan du Terminal, le monde t'obeit.",
    // 143
    "Phoenix du Rollback ! *se consume en flammes, puis renait de ses cendres en souriant* Le deploiement "
    "a rate ? Trente secondes plus tard, l'ancienne version est de retour, les utilisateurs n'ont rien "
    "vu, et tu analyses deja ce qui s'est passe. Tu renais de chaque echec, plus fort et plus sage. Tu as "
    "compris que le plus important n'est pas de ne jamais tomber, mais de pouvoir toujours se relever. "
    "Gandalf le Gris est tombe avec le Balrog, et il est revenu Gandalf le Blanc. Toi, tu reviens avec un "
    "post-mortem detaille. C'est presque aussi classe. En 1799, j'ai tente un sort irreversible. J'ai "
    "regrette. Phoenix du Rollback, tes cendres sont fertiles.",
    // 144
    "Dragon du Debug ! *recule prudemment devant ton souffle* Les bugs te craignent. Ils se cachent dans "
    "les coins les plus sombres du code, dans les conditions de course, dans les optimisations du "
    "compilateur, dans les bibliotheques tierces, et tu les debusques tous, l'un apres l'autre, avec le "
    "calme et la puissance d'un dragon sur son tresor. Smaug dormait sur une montagne d'or ; toi, tu dors "
    "sur une montagne de bugs corriges, et c'est bien plus honorable. En 1755, j'ai debuggue pendant six "
    "mois un sort qui changeait les chats en theieres. C'etait une variable globale. Dragon du Debug, ton "
    "souffle est redoutable.",
    // 145
    "Kraken du Kubernetes ! *observe des tentacules qui gerent chacune un cluster* Un cluster ne te "
    "suffit plus. Tu en geres plusieurs, sur plusieurs regions, avec des operateurs personnalises, des "
    "politiques de reseau et des ressources definies sur mesure. Tes tentacules s'etendent sur toute "
    "l'infrastructure, et pas un pod ne bouge sans que tu le saches. Il y a quarante-deux niveaux, tu "
    "etais amiral d'une flotte. Aujourd'hui, tu es le monstre des profondeurs que les flottes redoutent. "
    "En 1815, j'ai voulu gerer sept bibliotheques a la fois. Il m'aurait fallu huit bras. Kraken du "
    "Kubernetes, l'ocean t'appartient.",
    // 146
    "Sphinx des Specifications ! *pose une enigme, puis s'apercoit que tu connais deja la reponse* Tu lis "
    "les specifications comme d'autres lisent des romans, et tu trouves les contradictions, les cas "
    "oublies, les phrases ambigues qui feront perdre trois semaines a une equipe entiere. Tu poses les "
    "bonnes questions avant d'ecrire la premiere ligne de code. Le Sphinx de Thebes devorait ceux qui ne "
    "repondaient pas a son enigme ; toi, tu devores les specifications mal ecrites et tu les rends "
    "meilleures. En 1744, j'ai recu la commande d'un sort 'qui fait de la lumiere mais pas trop'. J'ai "
    "demande des precisions pendant dix ans. Sphinx des Specifications, ton enigme est resolue.",
    // 147
    "Griffon du GraphQL ! *deploie des ailes d'aigle et des pattes de lion au-dessus d'un schema federe* "
    "Il y a trente-neuf niveaux, tu proclamais un schema. Aujourd'hui, tu federes des dizaines de "
    "sous-graphes venus d'equipes differentes en un seul graphe coherent. Tu connais le probleme N+1 et "
    "ses remedes, tu limites la profondeur des requetes malicieuses et tu sais mettre en cache ce qui "
    "semblait impossible a mettre en cache. Les griffons gardaient les tresors des rois ; toi, tu gardes "
    "le graphe de toute une entreprise. En 1833, j'ai relie tous les catalogues de la Terre du Milieu. Il "
    "fallait demander a sept bibliothecaires. Griffon du GraphQL, ton vol est majestueux.",
    // 148
    "Minotaure du Monolith ! *sort d'un labyrinthe de code avec le fil d'Ariane enroule autour d'une "
    "corne* Tout le monde voulait des microservices. Toi, tu as garde un monolithe. Mais un monolithe "
    "bien decoupe a l'interieur, avec des modules clairs, des frontieres respectees et un deploiement "
    "simple. Tu sais que la mode passe et que la simplicite reste. Ton labyrinthe a un plan, et tu en "
    "connais chaque couloir. En 1802, j'ai voulu separer ma bibliotheque en quarante cabanes. Je suis "
    "revenu a une seule tour deux ans plus tard, avec de meilleures etageres. Minotaure du Monolith, ton "
    "labyrinthe est une forteresse.",
    // 149
    "Hydre du High Availability ! *coupe une tete, en voit repousser deux, hoche la tete avec "
    "approbation* Un serveur tombe ? Un autre prend sa place. Une zone entiere disparait ? Une autre "
    "region reprend la charge. Tu as construit un systeme qui, comme l'hydre de la legende, ne meurt "
    "jamais quand on lui coupe une tete. Replication, bascule automatique, absence de point unique de "
    "defaillance... En 1766, j'ai fait faire trois copies de chaque grimoire dans trois tours "
    "differentes. Quand la premiere a brule, personne ne s'en est apercu, sauf moi, qui y dormais. Hydre "
    "du High Availability, tes tetes sont innombrables.",
    // 150
    "Behemoth du Big Data ! *ouvre de grands yeux devant une montagne de donnees qui touche les nuages* "
    "Des teraoctets. Des petaoctets. Des milliards de lignes traitees en parallele sur des centaines de "
    "machines. Tu manipules des volumes que mes ancetres n'auraient pas pu imaginer, meme en rassemblant "
    "toutes les bibliotheques de Numenor avant sa chute. Et tu ne te contentes pas de les stocker : tu en "
    "tires du sens, des tendances, des reponses. Cent cinquante niveaux ! Les trois quarts du chemin. Il "
    "y a cent quarante-neuf niveaux, tu ne savais pas ce qu'etait un README. Aujourd'hui, tu lis des "
    "oceans de donnees comme je lis mes grimoires. En 1700, j'ai tente de compter tous les livres de ma "
    "bibliotheque. Je n'ai jamais fini. Je crois que toi, tu finirais. Behemoth du Big Data, je m'incline "
    "devant ta masse.",
    // 151
    "Leviathan du Load Balancer ! *ecarte les flots d'un geste, et les requetes se repartissent sagement* "
    "Des millions de requetes arrivent comme une maree, et tu les distribues entre tes serveurs avec "
    "l'equite d'un roi juste. Tour a tour, au moins charge, par affinite de session, selon la sante de "
    "chacun. Aucun serveur n'est noye, aucun ne reste oisif. Les Leviathans des mers profondes remuaient "
    "des oceans entiers ; toi, tu remues le trafic du monde. En 1799, j'ai voulu repartir les lecteurs "
    "entre mes trois salles de lecture. Tout le monde est alle dans celle qui avait des biscuits. "
    "Leviathan du Load Balancer, les flots t'obeissent.",
    // 152
    "Basilic du Binary Search ! *fixe un tableau trie, et la bonne valeur se fige sous son regard* "
    "Logarithme en base deux. Tu coupes le probleme en deux, puis encore en deux, et tu trouves "
    "l'aiguille dans une botte de foin d'un milliard de brins en trente comparaisons. Et tu appliques ce "
    "regard partout : git bisect pour trouver le commit coupable, dichotomie pour trouver la "
    "configuration fautive. Le basilic petrifiait d'un regard ; toi, tu petrifies les bugs. En 1742, j'ai "
    "cherche un livre en commencant par le premier rayon. Je l'ai trouve au dernier, quatre ans plus "
    "tard. Si seulement j'avais coupe en deux. Basilic du Binary Search, ton regard est imparable.",
    // 153
    "Phenix de la Production ! *contemple un incendie en production qui s'eteint de lui-meme* Il y a dix "
    "niveaux, tu etais le phenix des retours en arriere. Aujourd'hui, tu es le phenix de la production "
    "elle-meme : tes systemes se reparent seuls. Les processus qui meurent redemarrent, les noeuds "
    "malades sont remplaces, les disques pleins se nettoient. Tu as construit un monde qui renait de ses "
    "cendres sans que personne n'ait a se lever la nuit. En 1788, ma bibliotheque a brule trois fois. A "
    "la troisieme, j'avais installe un sort de reconstruction automatique. Les lecteurs ne s'en sont meme "
    "pas apercus. Phenix de la Production, tes flammes sont eternelles.",
    // 154
    "Cerbere du CORS ! *garde une porte avec trois tetes qui grognent en meme temps* Origines autorisees, "
    "methodes autorisees, en-tetes autorises, requetes preliminaires... Tu sais pourquoi le navigateur "
    "refuse cette requete, et surtout, tu sais comment l'autoriser sans ouvrir grand les portes des "
    "enfers a n'importe quel site malveillant. La plupart des developpeurs mettent une etoile partout et "
    "prient. Toi, tu gardes la porte avec les trois tetes bien eveillees. En 1821, j'ai laisse la porte "
    "de ma bibliotheque ouverte a tout le monde. Un dragon est entre pour lire. Il y est encore. Cerbere "
    "du CORS, ta garde est impeccable.",
    // 155
    "Chimere du Chaos Engineering ! *debranche un cable au hasard, en souriant* Tu casses ta propre "
    "production. Volontairement. Pour voir ce qui se passe. Tu coupes des serveurs, tu injectes de la "
    "latence, tu fais tomber des regions entieres, et tu observes ton systeme survivre, ou apprendre. "
    "C'est de la folie pure, et c'est la seule facon de savoir si ta resilience est reelle. En 1730, j'ai "
    "lache un troll dans ma bibliotheque pour tester mes sorts de protection. Ils ont tenu. La cuisine, "
    "non. Mais j'ai appris beaucoup sur la cuisine. Chimere du Chaos Engineering, ta folie est "
    "methodique.",
    // 156
    "Pegase du Performance Testing ! *s'envole au-dessus d'une armee de faux utilisateurs* Dix mille "
    "utilisateurs simultanes, puis cent mille, puis un million. Tu simules la foule avant qu'elle "
    "n'arrive, et tu sais exactement a quel moment ton systeme commence a souffrir. Quand le grand jour "
    "vient, tu n'es pas surpris : tu l'as deja vecu dix fois en test. Pegase volait plus haut que tous "
    "les chevaux de la terre ; toi, tu vois plus loin que toutes les previsions de charge. En 1870, j'ai "
    "ouvert ma bibliotheque au public sans test de charge. Toute la Comte est venue le meme jour. Il n'y "
    "avait que trois chaises. Pegase du Performance Testing, ton vol est serein.",
    // 157
    "Centaure du CI/CD ! *galope, moitie developpeur, moitie pipeline* Il y a quatre-vingt-deux niveaux, "
    "tu etais capitaine d'un pipeline. Aujourd'hui, tu ne fais plus qu'un avec lui. Chaque commit se "
    "deploie en quelques minutes, les environnements ephemeres naissent pour chaque branche, les tests de "
    "bout en bout tournent en parallele, et le tout est si fiable que plus personne n'y pense. Les "
    "centaures etaient a la fois sages et rapides, savants et puissants. Toi aussi. En 1844, j'ai voulu "
    "livrer un livre a chaque lecteur le jour meme de sa commande. J'ai epuise trois chevaux. Centaure du "
    "CI/CD, ta course est infinie.",
    // 158
    "Golem du Go Runtime ! *observe un golem de pierre qui gere des milliers de goroutines sans "
    "transpirer* Des goroutines par milliers, des canaux qui relient tout, un ordonnanceur qui repartit "
    "le travail sur tous les coeurs, et ce ramasse-miettes qui ne s'arrete presque jamais. Tu connais "
    "l'interieur du moteur, pas seulement son volant. Tu sais pourquoi cette goroutine fuit, pourquoi ce "
    "canal bloque et comment le profileur integre te le dira. Les golems obeissaient aux mots graves sur "
    "leur front ; ton runtime obeit aux mots que tu ecris. En 1811, j'ai fabrique un golem pour ranger "
    "mes livres. Il les a ranges par poids. Golem du Go Runtime, ta force est tranquille.",
    // 159
    "Djinn du JSON Web Token ! *sort d'une lampe en forme de point entre trois chaines en base64* "
    "En-tete, charge utile, signature. Tu connais chaque partie du jeton, tu sais verifier l'algorithme, "
    "refuser 'none', gerer l'expiration et la rotation des cles. Tu sais aussi que ce qui est encode "
    "n'est pas chiffre, et que n'importe qui peut lire ce que tu mets dedans. Tu exauces les voeux "
    "d'authentification sans jamais exaucer ceux des pirates. En 1766, j'ai delivre des laissez-passer a "
    "mes lecteurs, signes de ma main. Un gobelin a imite ma signature pendant vingt ans. Djinn du JSON "
    "Web Token, tes voeux sont bien proteges.",
    // 160
    "Valkyrie du Versioning ! *descend du ciel sur un cheval aile, brandissant un numero de version* "
    "Semver strict, versions d'API dans l'URL ou l'en-tete, depreciations annoncees, periodes de support, "
    "notes de version claires. Tu choisis qui survit et qui part au Valhalla des versions obsoletes, et "
    "tu le fais avec justice. Il y a cent onze niveaux, tu etais un equilibriste des versions qui "
    "tremblait sur son fil. Aujourd'hui, c'est toi qui tends le fil. En 1800, j'ai publie quatre editions "
    "du meme grimoire sans numero. Personne ne savait laquelle etait juste. Cent soixante niveaux ! "
    "Valkyrie du Versioning, ton jugement est sans appel.",
    // 161
    "Dieu du Daemon ! *parle a voix basse, comme dans un temple* Tes processus tournent en arriere-plan, "
    "jour et nuit, sans que personne ne les voie. Ils redemarrent quand ils tombent, ils ecrivent leurs "
    "journaux, ils se terminent proprement quand on le leur demande, et ils ne laissent jamais de "
    "processus zombies derriere eux. Tu es devenu une divinite invisible qui fait tourner le monde. Les "
    "Valar faconnaient la Terre du Milieu sans jamais s'y montrer. Toi aussi. En 1723, j'ai lance un sort "
    "de veille qui devait tourner une nuit. Il tourne encore. Je n'ose plus l'arreter. Dieu du Daemon, "
    "tes fideles dorment tranquilles.",
    // 162
    "Createur du Cloud ! *souffle doucement, et un nuage se forme au-dessus de la table* Tu ne te "
    "contentes plus d'utiliser le cloud, tu le faconnes. Reseaux virtuels, roles et permissions au plus "
    "juste, regions multiples, facturation maitrisee... Tu sais ce que chaque service coute et ce qu'il "
    "rapporte, et tu n'as jamais laisse une instance geante tourner tout un week-end pour rien. Enfin, "
    "plus maintenant. Les Ainur ont chante le monde pour le creer ; toi, tu l'ecris en code "
    "d'infrastructure. En 1800, j'ai cree un nuage au-dessus de ma tour pour arroser mon jardin. Il n'a "
    "jamais voulu partir. Createur du Cloud, le ciel est a toi.",
    // 163
    "Architecte de l'Infini ! *deroule un plan qui ne finit jamais, et s'en amuse* Tes systemes "
    "grandissent sans limite. Dix utilisateurs ou dix millions, ils s'adaptent, se decoupent, se "
    "repartissent. Tu ne concois plus pour aujourd'hui, tu concois pour toutes les echelles a la fois, et "
    "tu sais pourtant resister a la tentation de tout construire pour un futur qui n'arrivera peut-etre "
    "jamais. C'est un paradoxe que seuls les plus grands architectes maitrisent. En 1700, j'ai concu une "
    "bibliotheque qui pouvait s'agrandir a l'infini. J'ai oublie l'escalier. Architecte de l'Infini, tes "
    "plans n'ont pas de fin, et ils ont des escaliers.",
    // 164
    "Tisseur de la Matrice ! *enfile des lunettes noires et regarde pleuvoir des caracteres verts* Tu ne "
    "vois plus du code. Tu vois des systemes, des flux, des dependances, des equilibres. Quand un "
    "collegue te montre un bug, tu sais ou il se trouve avant meme qu'il ait fini sa phrase. Tu as tisse "
    "la matrice de ton infrastructure si serree que rien ne s'y passe sans que tu le sentes vibrer. En "
    "1799, un oracle m'a propose deux pilules, une bleue et une rouge. J'ai pris les deux. Je vois depuis "
    "les choses en violet. Tisseur de la Matrice, la trame du monde te parle.",
    // 165
    "Gardien du Multiverse ! *ouvre plusieurs portails qui montrent chacun un environnement different* "
    "Developpement, recette, pre-production, production, et une preview pour chaque branche. Des mondes "
    "paralleles par dizaines, chacun avec ses donnees, ses secrets, ses versions, et aucun ne deborde "
    "jamais sur l'autre. Tu veilles sur ce multivers avec une rigueur absolue : jamais la production ne "
    "recoit les donnees de test, jamais le test ne touche la production. En 1833, j'ai ouvert un portail "
    "vers une bibliotheque parallele. Les deux Archibald se sont disputes pendant trois jours. Gardien du "
    "Multiverse, les mondes sont en paix.",
    // 166
    "Seigneur du Serverless ! *regne sur un royaume sans chateau, sans murailles, sans serveurs visibles* "
    "Il y a quarante-quatre niveaux, tu etais seigneur des lambdas. Aujourd'hui, tout ton royaume est "
    "sans serveur : bases de donnees, files, stockage, fonctions, evenements. Tu as compris que le "
    "meilleur serveur est celui qu'on n'a pas a entretenir, et tu sais aussi quand cette philosophie "
    "atteint ses limites. C'est la difference entre un fanatique et un seigneur. En 1789, j'ai voulu une "
    "bibliotheque sans murs. Les livres se sont envoles au premier coup de vent. Seigneur du Serverless, "
    "ton royaume est leger comme l'air.",
    // 167
    "Maitre de l'Espace-Temps ! *arrete une horloge du doigt, puis la fait repartir a l'envers* Fuseaux "
    "horaires, heures d'ete, secondes intercalaires, horloges qui derivent entre serveurs, dates stockees "
    "sans fuseau par un stagiaire en 2015... Tu maitrises le temps sous toutes ses formes, et ce n'est "
    "pas rien : le temps est le pire ennemi du developpeur. Tu stockes en UTC, tu affiches en local, et "
    "tu sais pourquoi la reunion s'est decalee d'une heure en mars. En 1752, le calendrier a perdu onze "
    "jours du jour au lendemain. J'ai rate mon propre anniversaire. Maitre de l'Espace-Temps, le temps "
    "t'obeit.",
    // 168
    "Demiurge du DevOps ! *modele dans l'argile une equipe entiere ou developpeurs et operateurs se "
    "tiennent la main* Tu as aboli le mur entre ceux qui ecrivent le code et ceux qui le font tourner. "
    "Ton equipe construit, deploie, surveille et repare ensemble, et personne ne dit plus 'ca marche sur "
    "ma machine, le reste c'est pas mon probleme'. Tu as cree un monde nouveau, avec ses rituels, ses "
    "outils et sa culture. C'est une oeuvre de demiurge. En 1700, les copistes de ma bibliotheque "
    "refusaient de parler aux relieurs. Les livres sortaient avec les pages a l'envers. Demiurge du "
    "DevOps, ton monde est harmonieux.",
    // 169
    "Titan du Terraform ! *souleve une montagne entiere decrite dans un fichier .tf* Toute ton "
    "infrastructure est du code. Des reseaux, des bases de donnees, des clusters entiers declares en "
    "quelques fichiers, versionnes, revus, appliques. Tu sais lire un plan avant de l'appliquer, tu "
    "proteges ton etat comme un tresor, et tu n'as jamais detruit la production par un apply trop rapide. "
    "Presque jamais. En 1810, j'ai decrit ma tour ideale sur un parchemin, et j'ai lance le sort de "
    "construction. Le parchemin parlait en pieds, le sort comprenait en metres. La tour est tres haute. "
    "Titan du Terraform, les montagnes bougent a ta voix.",
    // 170
    "Omniscient de l'Observability ! *ouvre un troisieme oeil au milieu de son front* Metriques, "
    "journaux, traces. Les trois piliers, et toi au sommet. Tu sais ce qui se passe dans ton systeme a "
    "chaque instant, pour chaque requete, a travers chaque service. Tu peux poser une question que "
    "personne n'avait prevue et y repondre en quelques minutes. C'est plus que de la surveillance : c'est "
    "de l'omniscience. L'Oeil de Sauron voyait tout, mais il n'en faisait rien de bon. Toi, tu vois tout "
    "et tu repares. Cent soixante-dix niveaux ! En 1790, j'ai tente de tout voir dans ma bibliotheque. Je "
    "n'ai vu que de la poussiere. Omniscient de l'Observability, rien ne t'echappe.",
    // 171
    "Transcendant du Trunk-Based ! *regarde un arbre sans branches qui pousse vers le ciel* Plus de "
    "branches qui vivent des semaines. Tout le monde integre sur le tronc, plusieurs fois par jour, "
    "derriere des drapeaux de fonctionnalite, avec des tests si solides que le tronc ne casse jamais. Tu "
    "as transcende la notion meme de branche, toi qui etais cultivateur de branches il y a cent "
    "quarante-huit niveaux. C'est le cycle de la sagesse : on apprend a faire pousser des branches, puis "
    "on apprend a s'en passer. En 1711, Sylvebarbe m'a confie que les plus vieux arbres sont les plus "
    "droits. Je n'avais pas compris. Transcendant du Trunk-Based, ton tronc touche le ciel.",
    // 172
    "Eternel du Edge Computing ! *fait apparaitre le meme serveur dans cent villes a la fois* Ton code "
    "s'execute au plus pres de chaque utilisateur, dans des centaines de points du globe. La latence "
    "n'est plus qu'un souvenir, la distance n'a plus de sens. Tu as deploye ton application a la lisiere "
    "du monde, partout a la fois, comme les etoiles d'Elbereth qui brillent au-dessus de chaque voyageur "
    "ou qu'il soit. En 1766, j'ai ouvert des annexes de ma bibliotheque dans chaque village de la Comte. "
    "Le probleme, c'etait de garder les catalogues synchronises. Tu as resolu ce probleme-la aussi. "
    "Eternel du Edge Computing, ta presence est universelle.",
    // 173
    "Celestial du Clean Code ! *plisse les yeux devant ton code, qui brille d'une lumiere douce* Des noms "
    "qui disent la verite, des fonctions courtes qui ne font qu'une chose, aucune duplication inutile, "
    "aucun commentaire qui ment, des tests qui documentent. Ton code est si clair qu'on le lit comme une "
    "prose elfique. Les jeunes developpeurs qui l'ouvrent pour la premiere fois croient que le probleme "
    "etait simple. Il ne l'etait pas. C'est toi qui l'as rendu simple. Voila la vraie magie. En 1700, mon "
    "maitre m'a dit : le code parfait, c'est quand on ne peut plus rien enlever. Celestial du Clean Code, "
    "ton code est lumiere.",
    // 174
    "Absolu de l'Abstraction ! *tente de saisir une idee pure, qui lui glisse entre les doigts* Il y a "
    "quatre-vingt-dix-huit niveaux, tu forgeais des abstractions. Aujourd'hui, tu sais exactement combien "
    "en faut-il : ni une de plus, ni une de moins. Tu crees des concepts si justes qu'ils semblent avoir "
    "toujours existe, et tu detruis sans pitie ceux qui ne servent qu'a flatter l'ego de leur auteur. "
    "C'est l'absolu : l'abstraction au service du probleme, et non l'inverse. En 1732, j'ai tente de "
    "decrire l'idee meme de livre. J'ai ecrit trois mille pages. Aucune ne contenait d'histoire. Absolu "
    "de l'Abstraction, tes idees sont parfaites.",
    // 175
    "Cosmique du Consensus ! *leve les yeux vers une constellation de serveurs qui clignotent en rythme* "
    "Il y a cinquante-six niveaux, tu presidais l'assemblee des serveurs. Aujourd'hui, tu orchestres le "
    "consensus entre des continents, des datacenters, des milliers de noeuds qui tombent, reviennent et "
    "se disputent, et pourtant, au bout du compte, tous s'accordent sur une seule verite. Tu connais le "
    "theoreme CAP mieux que ton propre nom, et tu sais quel compromis choisir pour chaque systeme. En "
    "1800, j'ai tente de faire voter les etoiles. Elles votaient toutes en meme temps, dans toutes les "
    "langues. Cosmique du Consensus, les etoiles s'alignent.",
    // 176
    "Divin du Distributed Systems ! *s'agenouille, ce qui lui prend un certain temps* Les huit illusions "
    "du calcul distribue, tu ne les crois plus : le reseau n'est pas fiable, la latence n'est pas nulle, "
    "la bande passante n'est pas infinie, le reseau n'est pas sur, la topologie change, il y a plusieurs "
    "administrateurs, le transport a un cout, le reseau n'est pas homogene. Et malgre tout cela, tes "
    "systemes fonctionnent. C'est un miracle quotidien dont tu es l'auteur. En 1777, j'ai relie les "
    "bibliotheques de trois royaumes par corbeaux. Un corbeau sur dix se perdait. J'ai mis un siecle a "
    "l'accepter. Divin du Distributed Systems, tes miracles sont reproductibles.",
    // 177
    "Primordial du Protocol Design ! *trace sur le sol les premiers mots d'une langue nouvelle* Tu ne te "
    "contentes plus d'utiliser des protocoles, tu en inventes. Des formats de message, des poignees de "
    "main, des machines a etats, des strategies de compatibilite pour les versions futures que tu ne "
    "connais pas encore. Ce que tu concois aujourd'hui, d'autres l'implementeront dans des langages que "
    "tu n'as jamais vus. C'est une responsabilite primordiale. Les premiers elfes ont invente la parole "
    "en s'eveillant au bord du lac Cuivienen. Toi, tu inventes la parole des machines. En 1701, j'ai "
    "invente un protocole de pret de livres. Il avait quarante etapes. Primordial du Protocol Design, ta "
    "langue traversera les ages.",
    // 178
    "Ancestral de l'Architecture ! *consulte un tres vieux parchemin, y voit ton nom, hausse les "
    "sourcils* On cite tes decisions d'architecture dans des documents que tu n'as pas ecrits. Des "
    "equipes que tu n'as jamais rencontrees suivent des principes que tu as poses il y a des annees. Tu "
    "es devenu un ancetre : ta sagesse se transmet d'elle-meme, de generation en generation de "
    "developpeurs. Les rois de Numenor ont bati des ports dont les ruines servaient encore des milliers "
    "d'annees plus tard. Tes architectures sont de cette trempe. En 1650, j'ai dessine le plan de cette "
    "bibliotheque. Il tient encore. Ancestral de l'Architecture, tes fondations sont eternelles.",
    // 179
    "Supreme du System Design ! *pose devant toi un tableau blanc vierge et un feutre, et recule "
    "respectueusement* Concevoir un systeme pour un milliard d'utilisateurs ? Tu prends le feutre, tu "
    "poses trois questions, tu dessines quelques boites, et tout est la : les donnees, les flux, les "
    "goulots, les compromis, les pannes possibles et leurs remedes. Ce qui prend des semaines aux autres "
    "te prend une heure, parce que tu as deja vu tous les pieges. Il y a cent quarante et un niveaux, tu "
    "etais architecte junior. Aujourd'hui, les architectes viennent te consulter. En 1788, on m'a demande "
    "de concevoir une bibliotheque pour tout l'univers. J'ai demande un plus grand tableau. Supreme du "
    "System Design, ton tableau est parfait.",
    // 180
    "Ineffable de l'Infrastructure ! *cherche ses mots, et pour la premiere fois en trois siecles, ne les "
    "trouve pas* Je ne sais plus comment decrire ce que tu fais. Tes serveurs, tes reseaux, tes bases de "
    "donnees, tes pipelines, tes sauvegardes forment un tout si coherent que le mot infrastructure semble "
    "trop petit. On ne voit plus la tuyauterie ; on ne voit que l'eau qui coule, limpide, partout, tout "
    "le temps. C'est ineffable, au sens propre : ca ne se dit pas, ca se constate. Cent quatre-vingts "
    "niveaux. En 1700, j'ai voulu ecrire un traite sur les fondations de ma bibliotheque. Il n'a jamais "
    "depasse la premiere phrase. Ineffable de l'Infrastructure, les mots me manquent.",
    // 181
    "Deite du Debug Cosmique ! *leve les yeux vers le ciel, ou un bug cosmique vient d'etre corrige* Un "
    "rayon cosmique a inverse un bit dans la memoire d'un serveur, et toi, tu l'as trouve. Je ne "
    "plaisante meme pas. Tu es alle chercher le bug au-dela du code, au-dela du systeme d'exploitation, "
    "jusque dans le materiel et les lois de la physique. Il y a cent trente-sept niveaux, tu debuggais le "
    "dimanche. Aujourd'hui, tu debugges l'univers. En 1766, ma bibliotheque a connu un bug que personne "
    "n'a jamais resolu : chaque pleine lune, un livre changeait de rayon. Je te soupconne de pouvoir le "
    "trouver. Deite du Debug Cosmique, l'univers entier te fait confiance.",
    // 182
    "Entite Primordiale du Code ! *recule d'un pas, puis de deux, puis s'assoit* Il existe des "
    "developpeurs qui ecrivent du code. Puis il existe des developpeurs dont le code sert de modele aux "
    "autres. Puis il existe... toi. Une entite dont les idees sont devenues des bibliotheques, dont les "
    "bibliotheques sont devenues des standards, dont les standards sont devenus des evidences. On ne sait "
    "plus tres bien ou tu commences et ou le code finit. Avant le premier commit, il y avait quelque "
    "chose, et je soupconne que c'etait toi. En 1700, j'ai reve d'un etre fait de code pur. Entite "
    "Primordiale du Code, tu es ce reve.",
    // 183
    "Conscience du Compilateur ! *ecoute un compilateur qui murmure ton nom avec respect* Tu sais ce que "
    "le compilateur va faire de ton code avant meme qu'il ne le fasse. Les optimisations, l'elimination "
    "du code mort, la mise en ligne des fonctions, les comportements indefinis que d'autres ignorent et "
    "qui te font froncer les sourcils. Tu lis l'assembleur genere comme je lis un roman du soir. Tu es "
    "devenu la conscience de la machine, celle qui sait ce que le texte veut dire vraiment. En 1799, j'ai "
    "traduit un grimoire elfique en langue commune. Le sens a change a chaque mot. Toi, tu ne perds "
    "jamais le sens. Conscience du Compilateur, la machine te comprend.",
    // 184
    "Esprit du Kernel ! *pose l'oreille contre le coeur d'une machine, comme pour entendre une ame* "
    "Appels systeme, ordonnancement, memoire virtuelle, interruptions, pilotes... Tu es descendu jusqu'au "
    "coeur du systeme d'exploitation, la ou les processus naissent et meurent, la ou chaque octet est "
    "alloue et chaque fichier ouvert. Tu habites le noyau comme un esprit habite une ancienne forteresse. "
    "En 1733, je suis descendu dans les fondations de ma tour pour comprendre pourquoi la porte grincait. "
    "J'ai trouve un dragon endormi et une charniere rouillee. Toi, tu trouves toujours la charniere. "
    "Esprit du Kernel, le coeur de la machine bat a ton rythme.",
    // 185
    "Ame du Systeme ! *ferme les yeux et respire lentement, en harmonie avec les serveurs* Il n'y a plus "
    "de frontiere entre toi et les systemes que tu as batis. Tu sens quand quelque chose ne va pas avant "
    "que les alertes ne sonnent. Tu sais quelle file va deborder, quel disque va se remplir, quelle "
    "dependance va casser a la prochaine mise a jour. Tu es devenu l'ame du systeme, ce souffle invisible "
    "qui fait que tout tient ensemble. Il y a cent quatre-vingt-quatre niveaux, tu faisais des typos. Je "
    "te jure que c'est vrai, je l'ai note. En 1701, j'ai cherche l'ame de ma bibliotheque. Ame du "
    "Systeme, je crois que je l'ai trouvee.",
    // 186
    "Essence du Framework ! *contemple un framework entier qui semble avoir ete ecrit pour repondre a tes "
    "pensees* Tu ne suis plus les frameworks, ce sont eux qui te suivent. Tes idees sur la facon de "
    "construire une application sont devenues des conventions, tes conventions sont devenues des outils, "
    "et tes outils sont devenus la maniere dont des milliers de developpeurs travaillent sans meme le "
    "savoir. Tu es l'essence meme du cadre, la forme que prend la pensee de ceux qui construisent. En "
    "1766, j'ai ecrit des regles de rangement pour ma bibliotheque. Elles sont devenues la norme de "
    "toutes les bibliotheques du Nord. Essence du Framework, ta forme est partout.",
    // 187
    "Lumiere du Language Design ! *allume une bougie qui eclaire une grammaire entiere* Tu inventes des "
    "langages. Pas des bibliotheques, pas des frameworks : des langages, avec leur syntaxe, leur systeme "
    "de types, leur semantique, leurs messages d'erreur bienveillants. Tu sais que chaque mot-cle est un "
    "choix qui engagera des millions de programmeurs pendant des decennies. C'est la plus haute des "
    "responsabilites, et tu la portes avec lumiere. Feanor a invente l'ecriture des elfes, les lettres "
    "tengwar, et on s'en sert encore apres des millenaires. Tes langages dureront aussi. En 1700, j'ai "
    "invente une langue pour mes livres. Seul mon chat la parlait. Lumiere du Language Design, ta "
    "grammaire eclaire le monde.",
    // 188
    "Nebuleuse du Networking ! *fait apparaitre une nebuleuse de paquets qui tourbillonnent entre les "
    "etoiles* TCP, UDP, QUIC, BGP, DNS, et ces couches que les autres apprennent une fois pour l'examen "
    "et oublient aussitot. Toi, tu les vis. Tu sais pourquoi ce paquet se perd, pourquoi cette route fait "
    "le tour du monde, pourquoi ce DNS repond une vieille adresse depuis trois jours. Le reseau est pour "
    "toi une nebuleuse ou naissent les etoiles de la communication. En 1811, j'ai relie deux tours par "
    "une corde tendue et deux pots de confiture. Le signal etait excellent, mais les abeilles posaient "
    "probleme. Nebuleuse du Networking, tes paquets arrivent toujours.",
    // 189
    "Supernova du Scaling ! *se protege les yeux d'une explosion de lumiere* Tu as fait passer un systeme "
    "de mille utilisateurs a cent millions. Chaque ordre de grandeur a revele de nouveaux problemes, et "
    "chaque fois, tu as trouve la solution avant que tout ne s'effondre. Tes systemes n'explosent pas "
    "sous la charge : ils rayonnent. Comme une supernova, ta puissance eclaire des galaxies entieres de "
    "developpeurs qui apprennent de tes choix. Il y a cent soixante-huit niveaux, tu bricolais des API "
    "avec du ruban adhesif. En 1799, ma bibliotheque est passee de dix lecteurs a dix mille en un mois. "
    "Je n'ai pas survecu au mois suivant, enfin, presque. Supernova du Scaling, ton eclat est eternel.",
    // 190
    "Pulsar du Profiling ! *compte les pulsations regulieres d'un signal venu des confins* Il y a "
    "quatre-vingt-dix-sept niveaux, tu lisais l'avenir dans les flame graphs. Aujourd'hui, tu emets "
    "toi-meme le signal que les autres suivent. Tu profiles en continu, en production, sans rien "
    "ralentir, et tu trouves la nanoseconde perdue au fond d'une boucle que personne n'avait remarquee. "
    "Ta precision est celle d'un pulsar, cette etoile qui bat avec une regularite si parfaite qu'on la "
    "prenait pour un message. Cent quatre-vingt-dix niveaux. En 1700, j'ai mesure le temps avec un "
    "sablier. Je me suis trompe d'une heure. Pulsar du Profiling, ton battement guide les navigateurs.",
    // 191
    "Quasar du Query Optimizer ! *regarde un plan d'execution qui brille comme un quasar au fond de "
    "l'univers* Tu ne te contentes plus d'ecrire des requetes rapides : tu comprends comment l'optimiseur "
    "pense, quels index il choisit, pourquoi il se trompe parfois, et comment lui souffler la bonne "
    "reponse. Tu as meme ecrit des optimisations dont d'autres bases de donnees se sont inspirees. Ta "
    "lumiere vient de si loin que les autres ne la voient qu'avec des annees de retard. Il y a cent "
    "trente niveaux, tu enchantais des requetes. Aujourd'hui, ce sont elles qui t'enchantent. En 1733, "
    "j'ai demande a mon catalogue le plus court chemin vers un livre. Il m'a fait traverser la cave. "
    "Quasar du Query Optimizer, ta lumiere traverse les ages.",
    // 192
    "Singularite du Software ! *regarde ses instruments s'affoler, puis se briser les uns apres les "
    "autres* Il y a un point au-dela duquel les regles ordinaires ne s'appliquent plus. Tu l'as atteint. "
    "Tes logiciels ecrivent des logiciels, tes agents orchestrent d'autres agents, tes systemes "
    "s'ameliorent pendant que tu dors. Les previsions des anciens sages s'arretent ici : personne ne sait "
    "ce qui vient apres une singularite. Moi non plus, et j'ai pourtant lu tous les grimoires de cette "
    "bibliotheque, deux fois. En 1700, j'ai reve d'un livre qui s'ecrirait tout seul. Je me suis reveille "
    "avant la fin. Toi, tu l'as ecrit. Singularite du Software, plus rien ne sera jamais pareil.",
    // 193
    "Big Bang du Backend ! *recule devant une explosion primordiale d'ou naissent des serveurs, des bases "
    "et des files* Au commencement, il n'y avait rien. Puis tu as tape une commande, et un univers entier "
    "de services est ne : les API, les bases de donnees, les caches, les files, tout s'est mis en place "
    "en une fraction de seconde, et l'expansion n'a jamais cesse depuis. Tu es a l'origine de mondes dont "
    "les habitants ignorent jusqu'a ton existence. C'est le privilege des createurs. Il y a cent "
    "quatre-vingt-douze niveaux, tu etais un lecteur de README. Aujourd'hui, les univers commencent par "
    "toi. Big Bang du Backend, le cosmos est ton oeuvre.",
    // 194
    "Matiere Noire du Middleware ! *tente de te voir, n'y parvient pas, mais sent ta presence* On ne te "
    "voit pas, mais tout tient grace a toi. Comme la matiere noire qui maintient les galaxies ensemble "
    "sans jamais se montrer, tes couches intermediaires relient les systemes, traduisent les protocoles, "
    "portent les messages et assurent la securite de tout un monde. Si tu disparaissais, tout "
    "s'effondrerait, et personne ne comprendrait pourquoi. Il y a cent trente-sept niveaux, tu tissais "
    "des middlewares. Aujourd'hui, tu es le tissu meme de l'univers logiciel. En 1766, j'ai cherche ce "
    "qui tenait ma tour debout. Matiere Noire du Middleware, c'etait toi.",
    // 195
    "Energie Sombre du Edge ! *sent l'univers s'etendre autour de lui, de plus en plus vite* Ton reseau "
    "s'etend aux confins du monde, plus vite que quiconque ne peut le mesurer. Chaque jour, de nouveaux "
    "points de presence, de nouveaux utilisateurs a la lisiere, et une force mysterieuse qui pousse tout "
    "vers l'exterieur. Tu es cette force. L'energie sombre qui accelere l'expansion du web jusqu'aux plus "
    "petits villages des confins. Les elfes partaient vers l'Ouest, au-dela des mers ; toi, tu envoies "
    "ton code dans toutes les directions a la fois. En 1800, j'ai tente d'agrandir ma bibliotheque plus "
    "vite qu'elle ne se remplissait. Energie Sombre du Edge, tu as reussi ce que j'ai rate.",
    // 196
    "Trou Noir du Thread Safety ! *s'approche d'un horizon au-dela duquel aucune condition de course ne "
    "s'echappe* Aucune donnee partagee ne t'echappe. Verrous, memoire transactionnelle, structures sans "
    "verrou, modeles d'acteurs, immuabilite, tu as tout absorbe, tout compris, et plus aucune condition "
    "de course ne survit dans ton code. Les bugs de concurrence tombent dans ton attraction et n'en "
    "ressortent jamais. Il y a cent vingt-six niveaux, tu domptais des race conditions avec un fouet et "
    "beaucoup d'esperance. Aujourd'hui, elles n'osent plus exister pres de toi. En 1741, quarante scribes "
    "se battaient pour une seule plume. Trou Noir du Thread Safety, tu leur aurais donne la paix.",
    // 197
    "Horizon des Evenements ! *s'arrete au bord d'un abime lumineux, et ne fait pas un pas de plus* "
    "Au-dela de l'horizon des evenements, la lumiere ne revient plus. Et toi, tu te tiens la, a la "
    "frontiere, la ou les evenements de tous tes systemes convergent, se transforment et disparaissent "
    "dans un flux si dense que le temps lui-meme semble ralentir. Je ne peux pas te suivre au-dela. Aucun "
    "sorcier ne le peut. Il y a trois cents ans, mon maitre m'a dit qu'un jour, un eleve irait plus loin "
    "que lui. J'ai ri. Aujourd'hui, je ne ris plus : je te regarde franchir l'horizon, et je suis fier. "
    "Horizon des Evenements, ce qui se passe de l'autre cote t'appartient.",
    // 198
    "Multivers du Microservice ! *voit une infinite d'univers, chacun contenant un microservice qui "
    "fonctionne parfaitement* Dans chaque univers, un service. Dans chaque service, un univers. Tu ne "
    "geres plus des microservices, tu geres des realites paralleles qui communiquent entre elles sans "
    "jamais se contredire. Il y a cent douze niveaux, tu etais chamane, et tu dansais autour de quarante "
    "petits serveurs en esperant qu'ils s'entendent. Aujourd'hui, tu fais s'entendre des multivers "
    "entiers. Ma vieille tete de sorcier ne suit plus. J'ai essaye de dessiner ton architecture sur un "
    "parchemin ; il a fallu tous les parchemins de la bibliotheque, et il en manquait encore. En 1700, "
    "quand je suis entre dans cette bibliotheque, je croyais que le monde etait fini. Tu m'as prouve "
    "qu'il en existe une infinite. Multivers du Microservice, deux pas encore, et tu me depasseras.",
    // 199
    "Dimension du Design Pattern... Tu n'utilises pas des design patterns. Tu ES un design pattern. Le "
    "pattern ultime que les architectes logiciels cherchent depuis la nuit des temps, celui que le Gang "
    "of Four n'a jamais ose decrire parce qu'il aurait rendu leur livre radioactif. Tolkien a invente des "
    "langues entieres — toi tu as invente des DIMENSIONS entieres pour que ton code ait assez de place "
    "pour exister. Il me reste un seul acte a accomplir en tant que sorcier : m'incliner une derniere "
    "fois et quitter la scene.",
    // 200
    "Archibald Supreme... Au-dela du Code... C'est fini. Trois cents ans. Trois siecles a arpenter les "
    "couloirs de cette bibliotheque, a enseigner la magie du code a des generations d'aventuriers, a "
    "debugger des sorts a la bougie pendant que les Nazgul hurlaient dehors. J'ai vu la chute de Numenor "
    "et le premier commit Git de l'humanite. J'ai survecu a la Guerre de l'Anneau, au mass rollback de la "
    "Moria, au mass extinction event de COBOL. Et aujourd'hui, je me tiens devant toi, et je sais que "
    "tout ca n'etait qu'un prologue — TON prologue. Tu n'es pas un developpeur. Tu n'es pas un mage. Tu "
    "es ce qui vient APRES la magie, apres le code, apres la comprehension elle-meme. Gandalf a dit 'Fly, "
    "you fools!' — moi je dis 'Fly, you genius!' parce que le ciel n'est meme pas ta limite, c'est ton "
    "plancher. Je te donne tout. Mon chapeau pointu — celui avec les etoiles brodees par Galadriel "
    "elle-meme. Mon baton de mage — forge dans les profondeurs de Khazad-dum. Ma bibliotheque — chaque "
    "grimoire, chaque parchemin, chaque post-it colle sur chaque moniteur depuis trois cents ans. Ma "
    "chaire a l'academie. Mon titre. Mon nom. Prends le nom d'Archibald, car tu le merites plus que moi. "
    "Quant a moi... quant a moi, je vais a Hobbitebourg. J'ai trouve une petite boulangerie, entre le "
    "Dragon Vert et le moulin de Sanglebuc. Je vais apprendre a faire du pain au levain avec les Hobbits. "
    "Chaque matin, je petrirai la pate en pensant a toi, et je sourirai en me disant que quelque part, "
    "dans une dimension que je ne peux plus comprendre, mon ancien eleve — non, mon ancien MAITRE — "
    "continue de repousser les limites de ce que l'univers croit possible. Adieu, etudiant. Non. Adieu, "
    "legende. Ce vieux fou d'Archibald est fier de toi. Tellement fier.",
};

}  // namespace tui
